#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mailfolio::archive {

// An HTML body made fit to stand in a page: only what lays out text and
// nothing that can run, load or send anything.
struct TCleanHtml {
    std::string Html;      // a fragment: balanced, every text and value escaped
    int RemoteImages = 0;  // images from the network, shown as their alt text
};

// For an image's src as the mail gives it (a "cid:" URL or the location of a
// part), the relative link of the archive's file that shows it; empty when
// the message has none.
using TImageLink = std::function<std::string(std::string_view source)>;

// The HTML of a mail kept by an allow-list: text structure (paragraphs,
// breaks, lists, quotes, tables, headings, emphasis, pre, code, rules), links
// to http, https and mailto URLs only, each opening without telling the page
// it came from, and images of the message's own parts through image. Every
// other element and attribute is dropped and its text kept, but for those
// whose text is no text to read (scripts, styles, the head, frames, objects,
// forms' lists), dropped whole.
TCleanHtml CleanHtml(std::string_view html, const TImageLink& image);

}  // namespace mailfolio::archive
