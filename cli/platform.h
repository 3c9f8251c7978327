#pragma once

// What the converter needs of its platform beyond the file layer.

namespace mailfolio {

// The converter itself, with its arguments in UTF-8; gives the exit code.
int Main(int argc, char** argv);

// Whether the standard error is a terminal (a console on Windows).
bool StandardErrorIsTerminal();

}  // namespace mailfolio
