// The words the pages quote for each status ("Words: "...""), held to what
// the catalog says for a call that returns that status: every quote of
// every page in docs/ is checked, so that a page cannot drift from the
// catalog. The calls are made through the module, on records of the shapes
// the quotes name (with no elements: the module returns before it reads
// any), the host made to refuse or to run out of memory where the status
// asks for it.
#include "hosts/catalog/status_text.hpp"
#include "hosts/layer/common.hpp"

#include "tests/catalog/docs.hpp"
#include "tests/support/fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tests {
namespace {

// A quote of a page: its words, the function whose page it is, and the
// status of the list item it stands in.
struct quote {
  std::string page;
  std::size_t line;
  std::string function;
  std::optional<std::int32_t> status;
  std::string words;
};

// Text that goes on over lines on a page, as one line.
std::string one_line(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      out += text[i];
      continue;
    }
    out += ' ';
    while (i + 1 < text.size() && text[i + 1] == ' ')
      ++i;
  }
  return out;
}

// The status of the last "status N (" before `at`, if there is one.
std::optional<std::int32_t> status_before(const std::string &text, std::size_t at) {
  const std::size_t s = text.rfind("status ", at);
  if (s == std::string::npos)
    return std::nullopt;
  std::size_t end = s + 7;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9')
    ++end;
  if (end == s + 7 || text.compare(end, 2, " (") != 0)
    return status_before(text, s == 0 ? 0 : s - 1);
  return std::int32_t(std::stoi(text.substr(s + 7, end - s - 7)));
}

std::vector<quote> quotes_in_docs() {
  std::vector<quote> found;
  for (const docs_page &page : docs_pages()) {
    const std::string &text = page.text;
    const std::string function = page.path.parent_path().filename() == "functions"
                                     ? page.path.stem().string()
                                     : std::string();
    for (std::size_t at = text.find("Words: \""); at != std::string::npos;
         at = text.find("Words: \"", at + 1)) {
      const std::size_t open = at + 8, close = text.find('"', open);
      quote q{page.path.filename().string(),
              std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n')) + 1,
              function, status_before(text, at),
              one_line(std::string_view(text).substr(open, close - open))};
      found.push_back(std::move(q));
    }
  }
  return found;
}

class words : public module_test {
protected:
  // A call the pages' quotes stand for: its function, its arguments' shapes
  // (records with no elements), what the host fails, and the status it
  // returns.
  struct call {
    const char *function;
    std::vector<matrix> args;
    std::optional<service> fails; // from its first call on
    std::int32_t status;
  };

  // The catalog's words for a call, after checking that the module returns
  // the status the call is made for.
  std::string words_of(call &c) {
    host.clear_faults();
    if (c.fails)
      host.fail(*c.fails, 1, true);
    const hosts::layer::call_result r = host.call(mod, c.function, pointers(c.args));
    host.clear_faults();
    host.release_results();
    EXPECT_EQ(r.status, c.status) << c.function;
    return hosts::catalog::status_reason(*mod.find(c.function), r.status, pointers(c.args));
  }
};

matrix numeric(std::int32_t rows, std::int32_t cols) {
  return matrix::fake(hosts::layer::numeric_code, rows, cols);
}
matrix text(std::int32_t rows, std::int32_t cols) {
  return matrix::fake(hosts::layer::character_code, rows, cols, 4);
}

TEST_F(words, EveryQuoteOfThePagesIsWhatTheCatalogSays) {
  std::vector<call> calls;
  const auto add = [&](const char *f, std::vector<matrix> args, std::optional<service> fails,
                       std::int32_t status) {
    calls.push_back({f, std::move(args), fails, status});
  };
  add("HDIR", {text(1, 1), numeric(1, 1)}, {}, RC_WRONG_TYPE);
  add("HDIR", {numeric(1, 1), text(1, 1)}, {}, RC_WRONG_TYPE);
  add("HDIR", {numeric(1, 1), numeric(1, 1)}, service::check_numeric, RC_REFUSED);
  add("HDIR", {numeric(2, 1), numeric(3, 1)}, {}, RC_NONCONFORM);
  add("HDIR", {numeric(1, 46341), numeric(1, 46341)}, {}, RC_TOO_LARGE);
  add("HDIR", {numeric(1, 40000), numeric(1, 40000)}, service::alloc_result, RC_NO_MEMORY);
  for (const char *f : {"DESIGN", "DESIGNF"}) {
    add(f, {numeric(1, 3)}, {}, RC_NONCONFORM);
    add(f, {numeric(3, 1)}, service::check_numeric, RC_REFUSED);
    add(f, {numeric(1000000, 1)}, service::alloc_scratch, RC_NO_MEMORY);
  }
  add("BLOCK", {numeric(1, 1), text(2, 2)}, {}, RC_WRONG_TYPE);
  add("BLOCK", {numeric(2147483646, 1), numeric(1, 1), numeric(1, 1)}, {}, RC_TOO_LARGE);
  add("BLOCK", {numeric(15000, 15000), numeric(15000, 15000)}, service::alloc_result, RC_NO_MEMORY);
  std::vector<std::string> said;
  for (call &c : calls)
    said.push_back(words_of(c));

  const std::vector<quote> quotes = quotes_in_docs();
  EXPECT_GE(quotes.size(), calls.size());
  std::vector<bool> quoted(calls.size(), false);
  for (const quote &q : quotes) {
    SCOPED_TRACE(q.page + ", line " + std::to_string(q.line) + ": \"" + q.words + "\"");
    ASSERT_FALSE(q.function.empty()) << "a quote of words on a page of no function";
    ASSERT_TRUE(q.status) << "a quote of words outside an item of a status";
    std::string candidates;
    bool found = false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].function != q.function || calls[i].status != *q.status)
        continue;
      candidates += "\n  \"" + said[i] + "\"";
      if (said[i] == q.words)
        found = quoted[i] = true;
    }
    EXPECT_TRUE(found) << "the catalog says, for " << q.function << "'s status " << *q.status
                       << " in the calls here:" << candidates;
  }
  for (std::size_t i = 0; i < calls.size(); ++i)
    EXPECT_TRUE(quoted[i]) << calls[i].function << ", status " << calls[i].status
                           << ": no page quotes \"" << said[i] << "\"";
}

} // namespace
} // namespace tests
