// Writes one message base record that is hard on a MIME reader:
//   mailfolio-make-hard-mail KIND BYTES OUTPUT
// headers: a header block of short fields; parts: a multipart of tiny parts;
// depth: multiparts nested within each other, text at the bottom; base64: one
// base64 attachment; same-names, distinct-names: tiny attachments all of one
// name, or each of its own; links: one body line of links; references: a
// reply naming many messages that are missing; chain: a base of replies,
// each to the one before; words: a body of distinct words. Each is about
// BYTES long.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const std::string End("@\x04\x19\x00\x00\x01\r\n", 8);

std::string Headers(std::size_t bytes) {
    std::string mail = "From: a@example.org\r\nSubject: many fields\r\n";
    for (unsigned n = 0; mail.size() < bytes; ++n)
        mail += "X-" + std::to_string(n % 100) + ": v\r\n";
    return mail + "\r\nbody\r\n";
}

std::string Parts(std::size_t bytes) {
    std::string mail =
        "From: a@example.org\r\nSubject: many parts\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    while (mail.size() < bytes) mail += "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n";
    return mail + "--b--\r\n";
}

std::string Depth(std::size_t bytes) {
    std::string mail = "From: a@example.org\r\nSubject: deep\r\nMIME-Version: 1.0\r\n";
    std::string closing;
    for (unsigned n = 0; mail.size() + closing.size() < bytes; ++n) {
        std::string boundary = std::to_string(n);
        boundary.insert(boundary.begin(), 'b');
        mail += "Content-Type: multipart/mixed; boundary=" + boundary + "\r\n\r\n--" + boundary +
                "\r\n";
        closing = "--" + boundary + "--\r\n" + closing;
    }
    return mail + "Content-Type: text/plain\r\n\r\nat the bottom\r\n" + closing;
}

// Attachments of one name, or each of its own, as many as fit in bytes.
std::string Named(std::size_t bytes, bool same) {
    std::string mail =
        "From: a@example.org\r\nSubject: named\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
        "see attached\r\n";
    for (unsigned n = 0; mail.size() < bytes; ++n) {
        mail.append(
            "--b\r\nContent-Type: application/pdf\r\n"
            "Content-Disposition: attachment; filename=\"");
        mail.append(same ? std::string("same") : std::to_string(n)).append(".pdf\"\r\n\r\nx\r\n");
    }
    return mail + "--b--\r\n";
}

std::string Base64(std::size_t bytes) {
    std::string mail =
        "From: a@example.org\r\nSubject: big attachment\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
        "see attached\r\n--b\r\nContent-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=big.bin\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n";
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned seed = 1;
    while (mail.size() < bytes) {
        for (int i = 0; i < 76; ++i) {
            seed = seed * 1103515245u + 12345u;
            mail += alphabet[(seed >> 16) % 64];
        }
        mail += "\r\n";
    }
    return mail + "--b--\r\n";
}

std::string Links(std::size_t bytes) {
    std::string mail = "From: a@example.org\r\nSubject: links\r\n\r\n";
    while (mail.size() < bytes) mail += "http://a.co ";
    return mail + "\r\n";
}

std::string References(std::size_t bytes) {
    std::string mail = "From: a@example.org\r\nSubject: Re: many\r\nReferences:";
    for (unsigned n = 0; mail.size() < bytes; ++n) mail += " <m" + std::to_string(n) + "@x>\r\n";
    return mail + "\r\nbody\r\n";
}

// Records of their own, each replying to the one before.
std::string Chain(std::size_t bytes) {
    std::string base;
    for (unsigned n = 0; base.size() < bytes; ++n) {
        base += "From: a@example.org\r\nSubject: Re: chain\r\nMessage-ID: <c" + std::to_string(n) +
                "@x>\r\n";
        if (n > 0) base += "In-Reply-To: <c" + std::to_string(n - 1) + "@x>\r\n";
        base += "\r\nbody\r\n" + End;
    }
    base.resize(base.size() - End.size());
    return base;
}

std::string Words(std::size_t bytes) {
    std::string mail = "From: a@example.org\r\nSubject: words\r\n\r\n";
    unsigned seed = 7;
    for (unsigned n = 0; mail.size() < bytes; ++n) {
        // Words of 4 to 9 letters, nearly all distinct.
        for (int i = 0, letters = 4 + n % 6; i < letters; ++i) {
            seed = seed * 1103515245u + 12345u;
            mail += static_cast<char>('a' + (seed >> 16) % 26);
        }
        mail += n % 12 == 11 ? "\r\n" : " ";
    }
    return mail + "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs(
            "usage: mailfolio-make-hard-mail "
            "headers|parts|depth|base64|same-names|distinct-names|links|references|chain|words "
            "BYTES OUTPUT\n",
            stderr);
        return 2;
    }
    std::string_view kind = argv[1];
    std::size_t bytes = std::strtoull(argv[2], nullptr, 10);
    std::string mail = kind == "headers"          ? Headers(bytes)
                       : kind == "parts"          ? Parts(bytes)
                       : kind == "depth"          ? Depth(bytes)
                       : kind == "base64"         ? Base64(bytes)
                       : kind == "same-names"     ? Named(bytes, true)
                       : kind == "distinct-names" ? Named(bytes, false)
                       : kind == "links"          ? Links(bytes)
                       : kind == "references"     ? References(bytes)
                       : kind == "chain"          ? Chain(bytes)
                       : kind == "words"          ? Words(bytes)
                                                  : std::string();
    if (mail.empty()) return 2;
    mail += End;
    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out || std::fwrite(mail.data(), 1, mail.size(), out) != mail.size() || std::fclose(out))
        return 1;
    return 0;
}
