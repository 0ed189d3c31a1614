// The Markdown pages of docs/ as the tree holds them, for the suites that
// read them whole (the pages' text, the words they quote).
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tests {

struct docs_page {
  std::filesystem::path path;
  std::string text;
};

inline std::vector<docs_page> docs_pages() {
  std::vector<docs_page> pages;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(ZOLIDES_DOCS_DIR)) {
    if (entry.path().extension() != ".md")
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    pages.push_back({entry.path(), text.str()});
  }
  return pages;
}

} // namespace tests
