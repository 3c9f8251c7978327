#pragma once

namespace mailfolio {

// From now on, an allocation that fails anywhere in the process (the mail
// libraries' included, which abort or crash when one does) writes message to
// the standard error and ends the process with exit code 1. Before, and in
// builds whose allocator is replaced (sanitizers), allocations fail as usual.
void EndRunWhenOutOfMemory(const char* message);

}  // namespace mailfolio
