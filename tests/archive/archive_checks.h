#pragma once

// What the archive's tests check on every page and folder they make.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

namespace mailfolio::archive::checks {

inline const std::string Fixtures = std::string(MAILFOLIO_TESTS) + "/fixtures/";

inline bool Has(const std::string& page, const std::string& text) {
    return page.find(text) != std::string::npos;
}

// The tags that archive pages are made of: any other "<" on a page is a fault.
inline void ExpectOnlyOwnTags(const std::string& page, const std::string& name) {
    static const std::regex tag(
        "^</?(!DOCTYPE "
        "html|html|head|meta|title|style|body|nav|a|h1|h2|bdi|table|tr|th|td|pre|span|"
        "ul|li|div|p|b|img|input|script|details|summary)[ >]");
    for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        ASSERT_TRUE(std::regex_search(page.substr(at, 20), tag))
            << name << ": " << page.substr(at, 40);
    }
}

// Every file and folder below root, by relative path.
inline std::set<std::string> Tree(const std::string& root) {
    std::set<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        paths.insert(entry.path().lexically_relative(root).generic_string());
    return paths;
}

}  // namespace mailfolio::archive::checks
