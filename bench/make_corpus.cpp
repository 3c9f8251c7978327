// Writes a synthetic mail corpus for the benchmarks:
//   mailfolio-make-corpus msb|txt|mbox COUNT MESSAGE_BYTES OUTPUT [8bit]
// Each message has a header, about MESSAGE_BYTES of body lines of mail-like
// length (some quoted, some with "<"), and the kind's body-end marker. mbox
// holds the same messages as msb, as an mbox for other archivers. With 8bit,
// a third of the lines hold windows-1251 words, as Russian mail does, and a
// message base's messages declare that charset.

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

using namespace std::string_view_literals;

namespace {

constexpr std::string_view Words[] = {"the",   "report",      "is",     "attached", "please",
                                      "see",   "meeting",     "on",     "Friday",   "at",
                                      "noon",  "<b>bold</b>", "thanks", "regards",  "a",
                                      "quick", "note",        "about",  "it"};

// Russian words in windows-1251: "report", "meeting", "tomorrow", "thanks", "please".
constexpr std::string_view Words8[] = {"\xEE\xF2\xF7\xB8\xF2", "\xE2\xF1\xF2\xF0\xE5\xF7\xE0",
                                       "\xE7\xE0\xE2\xF2\xF0\xE0", "\xF1\xEF\xE0\xF1\xE8\xE1\xEE",
                                       "\xEF\xEE\xE6\xE0\xEB\xF3\xE9\xF1\xF2\xE0"};

unsigned Next(unsigned& seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

std::string BodyLine(unsigned& seed, bool eightBit) {
    std::string line;
    if (Next(seed) % 5 == 0) line = "> ";
    std::size_t length = 40 + Next(seed) % 40;
    bool russian = eightBit && Next(seed) % 3 == 0;
    while (line.size() < length) {
        line +=
            russian ? Words8[Next(seed) % std::size(Words8)] : Words[Next(seed) % std::size(Words)];
        line += ' ';
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && !(argc == 6 && std::string_view(argv[5]) == "8bit")) {
        std::fprintf(stderr, "usage: %s msb|txt|mbox COUNT MESSAGE_BYTES OUTPUT [8bit]\n", argv[0]);
        return 2;
    }
    const bool eightBit = argc == 6;
    std::string_view kind = argv[1];
    long count = std::atol(argv[2]);
    std::size_t size = std::strtoul(argv[3], nullptr, 10);
    std::FILE* out = std::fopen(argv[4], "wb");
    if (!out || (kind != "msb" && kind != "txt" && kind != "mbox")) return 2;
    bool mbox = kind == "mbox";
    if (mbox) kind = "msb";
    unsigned seed = 42;
    std::string message;
    for (long n = 1; n <= count; ++n) {
        message.clear();
        std::string number = std::to_string(n);
        if (kind == "msb") {
            message += "Return-Path: <sender" + number + "@example.org>\r\n";
            message += "Message-Id: <" + number + "@example.org>\r\n";
            message += "From: Sender <sender@example.org>\r\nTo: reader@example.org\r\n";
            message += "Subject: Message number " + number + "\r\n";
            message += "Date: Mon, 3 Mar 2003 10:15:00 +0300\r\n";
            message += eightBit ? "Content-Type: text/plain; charset=windows-1251\r\n"
                                  "Content-Transfer-Encoding: 8bit\r\n"
                                : "Content-Type: text/plain; charset=us-ascii\r\n"
                                  "Content-Transfer-Encoding: 7bit\r\n";
        } else {
            message += "    From: Sender <sender@example.org>\r\n      To: reader@example.org\r\n";
            message += " Subject: Message number " + number + "\r\n";
            message += "    Date: 03.03.2003 10:15\r\n";
            message += std::string(80, '-') + "\r\n";
        }
        std::size_t start = message.size();
        while (message.size() - start < size) message += BodyLine(seed, eightBit) + "\r\n";
        if (mbox) {
            // The mbox form: a "From " line, LF line ends, a blank line after.
            std::string lines = "From sender@example.org Mon Mar  3 10:15:00 2003\n";
            for (char c : message) {
                if (c != '\r') lines += c;
            }
            lines += "\n";
            std::fwrite(lines.data(), 1, lines.size(), out);
            continue;
        }
        message += kind == "msb" ? "@\x04\x19\x00\x00\x01\r\n"sv : "=-=-=-=-=-=-=-=-=-=-=-=\r\n"sv;
        std::fwrite(message.data(), 1, message.size(), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
