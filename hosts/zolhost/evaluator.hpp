// Evaluating statements: names hold matrices (a record and shared element
// storage), and a call hands the module the records themselves: a
// variable's own, a literal's own, a nested call's result as the host got
// it. Nothing is copied on the way in or out; the only memory a call adds
// is its result.
#pragma once

#include "hosts/layer/common.hpp"
#include "hosts/layer/lean_host.hpp"
#include "hosts/layer/loader.hpp"
#include "hosts/layer/matrix.hpp"
#include "hosts/layer/outcome.hpp"
#include "hosts/zolhost/own_functions.hpp"
#include "hosts/zolhost/syntax.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hosts::zolhost {

class evaluator {
public:
  evaluator(layer::loaded_module &m, layer::lean_host &h) : module_(m), host_(h) {}

  // What a statement gave.
  struct statement_result {
    const layer::matrix *value = nullptr; // none for write_csv; valid until the next statement
    std::string label;                    // the name it is shown under
    std::int64_t module_nanoseconds = 0;  // spent in the module's functions
    bool interrupted = false;             // Ctrl-C came while it ran: its value was dropped, and no
                                          // name changed
    std::string file_note;                // and what became of write_csv's file, if it ran
  };

  // Evaluates one statement: an assignment sets its name, a bare name is
  // shown under that name, and any other value becomes ans. Fails with
  // "line L, column C: ...".
  layer::outcome<statement_result> run(syntax::statement &st);

  const layer::matrix *find(std::string_view name) const;

  // Called after every call into the module, with the records it was handed
  // and what it gave back.
  using observer = std::function<void(const layer::function_info &, std::span<layer::matrix *const>,
                                      const layer::lean_result &)>;
  void observe(observer o) { observer_ = std::move(o); }

  // Asked when a statement has been evaluated, before its value is kept:
  // true drops the value (Ctrl-C came while it ran).
  void interrupts(std::function<bool()> asked) { interrupted_ = std::move(asked); }
  // Whether statements may read and write files (read_csv, write_csv).
  void allow_files(bool allowed) { files_ = allowed; }
  // The folder of the script being run: a file that read_csv does not find
  // by a relative name is looked for there, so that a script reads the data
  // beside it from wherever it is run, and writes where it is run.
  void read_beside(std::string folder) { script_folder_ = std::move(folder); }
  // The most elements a range may have (a fuzzer's sessions keep to little
  // memory).
  void limit_ranges(std::size_t elements) { most_range_ = elements; }
  // The most bytes a value that zolhost makes itself may take (a range, a
  // transpose, a join, ones, zeros): a larger one fails its statement as one
  // that finds no memory does.
  void limit_values(std::size_t bytes) { most_bytes_ = bytes; }

private:
  // An operand of a call: a record that lives elsewhere (a name's, a
  // literal's) or a result held here.
  struct operand {
    layer::matrix *record = nullptr;
    std::optional<layer::matrix> held; // neither: a call that gives no value
    bool whole = false;                // a ':' alone, a subscript of every row or column
    layer::matrix *get() { return record != nullptr ? record : held ? &*held : nullptr; }
  };

  layer::outcome<void> call(const syntax::node &n, std::int64_t &nanoseconds);
  layer::outcome<void> own_call(const syntax::node &n, const own_function &f, std::size_t first);
  layer::outcome<void> join(const syntax::node &n);
  layer::outcome<void> index(const syntax::node &n, layer::matrix &x, std::size_t first);
  layer::outcome<void> end(const syntax::node &n);

  layer::loaded_module &module_;
  layer::lean_host &host_;
  std::map<std::string, layer::matrix, std::less<>> names_;
  std::vector<operand> operands_;
  std::vector<layer::matrix *> arguments_; // the one list built per call
  observer observer_;
  std::function<bool()> interrupted_;
  std::string file_note_; // of the statement being run
  bool files_ = true;
  std::string script_folder_;
  std::size_t most_range_ = layer::most_per_dimension;
  std::size_t most_bytes_ = SIZE_MAX;
};

} // namespace hosts::zolhost
