// The manual's pages, as zolhost's help, the Python docstrings and the user
// guide show them: plain text that fits an 80-column terminal, and every
// example on a function's page gives, run through zolhost, the output shown
// under it.
#include "hosts/catalog/pages.hpp"
#include "hosts/layer/lean_host.hpp"
#include "hosts/layer/loader.hpp"
#include "hosts/zolhost/manual.hpp"
#include "hosts/zolhost/own_functions.hpp"
#include "hosts/zolhost/session.hpp"

#include "tests/catalog/docs.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::size_t indent_of(const std::string &line) { return line.find_first_not_of(' '); }

// "<b>", "</p>", "<br/>": a '<' before a letter or '/', closed on the line.
bool has_html_tag(const std::string &line) {
  for (std::size_t at = line.find('<'); at != std::string::npos; at = line.find('<', at + 1)) {
    const char next = at + 1 < line.size() ? line[at + 1] : ' ';
    if ((std::isalpha(static_cast<unsigned char>(next)) || next == '/') &&
        line.find('>', at) != std::string::npos)
      return true;
  }
  return false;
}

// An example is an indented block whose first line is a statement, "> ...";
// it goes on while the lines are indented as far, and holds statements and
// what zolhost shows after each. zolhost's error lines, one line each, are
// wrapped on the page: the lines under one, two blanks further in, go on
// with it.
struct example {
  std::size_t line; // of the page, from 1
  std::vector<std::string> statements;
  std::string shown;
};

std::vector<example> examples_on(std::string_view page) {
  const std::vector<std::string> lines = lines_of(page);
  std::vector<example> found;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t indent = indent_of(lines[i]);
    if (indent == std::string::npos || indent < 4 || lines[i].compare(indent, 2, "> ") != 0)
      continue;
    example e{i + 1, {}, {}};
    bool in_error = false;
    for (; i < lines.size(); ++i) {
      const std::size_t at = indent_of(lines[i]);
      if (at == std::string::npos || at < indent)
        break;
      const std::string text = lines[i].substr(indent);
      if (in_error && text.starts_with("  ")) {
        e.shown.back() = ' ';
        e.shown += text.substr(2) + "\n";
        continue;
      }
      in_error = text.starts_with("zolhost: ");
      if (text.starts_with("> "))
        e.statements.push_back(text.substr(2));
      e.shown += text + "\n";
    }
    --i;
    found.push_back(std::move(e));
  }
  return found;
}

TEST(pages, EveryFunctionHasAPageUnderItsName) {
  hosts::layer::lean_host h;
  hosts::layer::loaded_module m(h.toolkit_record(), hosts::layer::default_module_path());
  for (const hosts::layer::function_info &f : m.functions()) {
    const std::string_view page = hosts::catalog::page(f.name);
    ASSERT_FALSE(page.empty()) << f.name;
    EXPECT_TRUE(page.starts_with("# " + f.name + "\n")) << f.name;
    EXPECT_NE(page.find("\n    " + f.name + "("), std::string_view::npos) << f.name << ": no call";
  }
}

// Markdown that reads as plain text: printable ASCII, no tabs, no HTML, no
// line wider than 80 columns; the same for every page the guide holds.
TEST(pages, ReadAsPlainTextInEightyColumns) {
  std::vector<std::pair<std::string, std::string>> pages;
  for (const hosts::catalog::function_entry &f : hosts::catalog::functions())
    for (const hosts::catalog::host h :
         {hosts::catalog::host::zolhost, hosts::catalog::host::python})
      pages.emplace_back(std::string(f.name), std::string(f.page(h)));
  for (const tests::docs_page &p : tests::docs_pages())
    pages.emplace_back(p.path.string(), p.text);
  ASSERT_GT(pages.size(), 2 * hosts::catalog::functions().size());
  for (const auto &[name, text] : pages) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(text.ends_with("\n"));
    const std::vector<std::string> lines = lines_of(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string &l = lines[i];
      EXPECT_LE(l.size(), 80u) << "line " << i + 1 << ": " << l;
      for (char c : l)
        EXPECT_TRUE(c >= ' ' && c <= '~') << "line " << i + 1 << ": byte " << int(c);
      EXPECT_FALSE(l.ends_with(" ")) << "line " << i + 1 << ": trailing blanks";
      EXPECT_FALSE(has_html_tag(l)) << "line " << i + 1 << ": " << l;
    }
  }
}

// What each example shows is what zolhost gives, values, shapes and error
// words alike: the pages, zolhost's own among them, cannot drift from the
// module or from zolhost.
TEST(pages, ExamplesGiveWhatTheyShow) {
  hosts::layer::lean_host h;
  hosts::layer::loaded_module m(h.toolkit_record(), hosts::layer::default_module_path());
  std::vector<std::pair<std::string, std::string_view>> pages{
      {"zolhost", hosts::zolhost::manual::page()}};
  for (const hosts::catalog::function_entry &f : hosts::catalog::functions())
    pages.emplace_back(f.name, f.page(hosts::catalog::host::zolhost));
  int seen = 0;
  for (const auto &[name, text] : pages) {
    const std::vector<example> examples = examples_on(text);
    EXPECT_FALSE(examples.empty()) << name << " shows no example";
    for (const example &e : examples) {
      SCOPED_TRACE(name + ", line " + std::to_string(e.line));
      std::ostringstream out; // errors in their place among the values
      hosts::zolhost::session_options echo;
      echo.echo = true;
      hosts::zolhost::session s(m, h, echo, out, out);
      for (const std::string &statement : e.statements)
        s.run(statement + "\n");
      EXPECT_EQ(out.str(), e.shown);
      ++seen;
    }
  }
  EXPECT_GE(seen, int(pages.size()));
}

// help NAME of each of zolhost's own functions shows its part of zolhost's
// page, which names it and shows how it is called; help and --help show the
// page's summary and its options.
TEST(pages, ZolhostsPageHasAPartForEachOwnFunction) {
  for (const hosts::zolhost::own_function &f : hosts::zolhost::own_functions()) {
    SCOPED_TRACE(std::string(f.name));
    const std::string_view part = hosts::zolhost::manual::section(f.name, 3);
    EXPECT_TRUE(part.starts_with("### " + std::string(f.name) + "\n")) << part;
    EXPECT_NE(part.find("\n    " + std::string(f.name) + "("), std::string_view::npos) << part;
  }
  EXPECT_TRUE(hosts::zolhost::manual::section("read_csv").empty()) << "a part of level 3, not 2";
  EXPECT_TRUE(hosts::zolhost::manual::section("no such part").empty());
  EXPECT_TRUE(hosts::zolhost::manual::page().starts_with("# zolhost\n"));
  EXPECT_TRUE(hosts::zolhost::manual::summary().starts_with("zolhost is "));
  EXPECT_EQ(hosts::zolhost::manual::summary().find("\n#"), std::string_view::npos);
  for (const char *title : {"Command line", "Exit status"})
    EXPECT_TRUE(
        hosts::zolhost::manual::section(title).starts_with("## " + std::string(title) + "\n"));
}

// The reading of examples itself: an error line wrapped on the page is one
// line, and a block ends where its indent does.
TEST(pages, ExamplesAreReadAsZolhostPrintsThem) {
  const std::vector<example> found = examples_on("text\n"
                                                 "    > a = {1};\n"
                                                 "    > HDIR(a)\n"
                                                 "    zolhost: line 1, column 1: HDIR takes 2\n"
                                                 "      arguments, not 1\n"
                                                 "    > a\n"
                                                 "    a: 1 x 1\n"
                                                 "      1\n"
                                                 "text\n"
                                                 "      > BLOCK({1})\n"
                                                 "      ans: 1 x 1\n"
                                                 "        1\n"
                                                 "\n"
                                                 "    not an example\n");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].line, 2u);
  EXPECT_EQ(found[0].statements, (std::vector<std::string>{"a = {1};", "HDIR(a)", "a"}));
  EXPECT_EQ(found[0].shown, "> a = {1};\n> HDIR(a)\n"
                            "zolhost: line 1, column 1: HDIR takes 2 arguments, not 1\n"
                            "> a\na: 1 x 1\n  1\n");
  EXPECT_EQ(found[1].statements, std::vector<std::string>{"BLOCK({1})"});
  EXPECT_EQ(found[1].shown, "> BLOCK({1})\nans: 1 x 1\n  1\n");
}

} // namespace
