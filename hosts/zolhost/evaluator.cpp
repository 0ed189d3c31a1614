/*
 * Runs a statement's nodes in order over a stack of operands: values are pushed, and a call, join
 * or subscript replaces its arguments on top with its one result. The last operand becomes the
 * statement's value, which is stored under a name only after every node has succeeded and no
 * interrupt was reported. An operand points at a record kept elsewhere, in the name table or a
 * literal's node, or holds a result itself. Those pointers are why arguments must be used before
 * the stack shrinks or grows.
 */
#include "hosts/zolhost/evaluator.hpp"
#include "hosts/catalog/status_text.hpp"
#include "hosts/layer/common.hpp"
#include "hosts/layer/wording.hpp"
#include "hosts/zolhost/indexing.hpp"
#include "hosts/zolhost/values.hpp"

#include <bit>
#include <chrono>
#include <new>

namespace hosts::zolhost {

namespace {

// A rows x 0 numeric matrix, without storage.
layer::matrix no_columns(std::int32_t rows) {
  return layer::matrix::over(layer::numeric_code, rows, 0, 8, nullptr, nullptr);
}

} // namespace

// The pointer leads into the map, whose entries do not move when other names are added. Assigning
// to the same name later changes the record it points at.
const layer::matrix *evaluator::find(std::string_view name) const {
  const auto it = names_.find(name);
  return it == names_.end() ? nullptr : &it->second;
}

layer::outcome<evaluator::statement_result> evaluator::run(syntax::statement &st) {
  statement_result out;
  operands_.clear();
  file_note_.clear();
  for (syntax::node &n : st.body) {
    layer::outcome<void> done;
    switch (n.kind) {
    case syntax::node_kind::literal:
      // The operand points into the node, so the statement must outlive its evaluation.
      operands_.push_back({&n.value, std::nullopt});
      break;
    case syntax::node_kind::name: {
      const auto it = names_.find(n.name);
      if (it != names_.end()) {
        // Variables are looked up before number words, so one named nan hides the number.
        operands_.push_back({&it->second, std::nullopt});
      } else if (syntax::is_number_word(n.name)) { // Inf, NaN, as a value
        namespace bits = layer::double_bits;
        // The exponent bits alone make an infinity; adding the quiet bit makes a NaN.
        const bool infinite = !layer::same_name(n.name, "nan");
        operands_.push_back(
            {nullptr, values::number(bits::exponent | (infinite ? 0 : bits::quiet))});
      } else {
        done = syntax::failure_at(n.where, "unknown name " + n.name);
      }
      break;
    }
    case syntax::node_kind::call:
      done = call(n, out.module_nanoseconds);
      break;
    case syntax::node_kind::join:
      done = join(n);
      break;
    case syntax::node_kind::whole:
      // The empty value keeps get() from returning null, so a ':' passes the check for arguments
      // without a value; the flag tells it from a real empty matrix.
      operands_.push_back({nullptr, values::empty(), true});
      break;
    case syntax::node_kind::end:
      done = end(n);
      break;
    }
    if (!done)
      return layer::failure{done.reason()};
  }
  operand &result = operands_.back();
  // Asked before names_ is touched, so an interrupted statement leaves even ans as it was. The
  // file note goes out here because write_csv may already have run.
  if (interrupted_ && interrupted_()) {
    operands_.clear();
    out.interrupted = true;
    out.file_note = std::move(file_note_);
    return out;
  }
  if (result.get() == nullptr) { // write_csv: nothing to show or keep
    operands_.clear();
    if (!st.target.empty())
      return syntax::failure_at(st.body.back().where,
                                st.body.back().name + " gives no value to assign to " + st.target);
    return out;
  }
  if (!st.target.empty()) {
    // Copied rather than moved, because the result may be another name's record: after y = x, x
    // must still hold its value.
    layer::matrix v = *result.get(); // a record; the storage is shared
    out.value = &names_.insert_or_assign(st.target, std::move(v)).first->second;
    out.label = st.target;
  } else if (st.body.size() == 1 && st.body[0].kind == syntax::node_kind::name &&
             result.record != nullptr) { // a variable, not Inf or NaN
    out.value = result.get();
    out.label = st.body[0].name;
  } else {
    layer::matrix v = *result.get();
    out.value = &names_.insert_or_assign("ans", std::move(v)).first->second;
    out.label = "ans";
  }
  operands_.clear();
  return out;
}

layer::outcome<void> evaluator::call(const syntax::node &n, std::int64_t &nanoseconds) {
  // With five operands and two arguments, first is 3: operands 3 and 4 are the arguments, and the
  // result will take place 3.
  const std::size_t first = operands_.size() - std::size_t(n.args);
  for (std::size_t i = first; i < operands_.size(); ++i)
    if (operands_[i].get() == nullptr)
      return syntax::failure_at(n.where, "an argument of " + n.name + " gives no value");
  // A variable hides a function of the same name. This comes before the check for ':' because only
  // subscripts may hold one.
  if (const auto it = names_.find(n.name); it != names_.end()) // a value's name: x(i, j)
    return index(n, it->second, first);
  for (std::size_t i = first; i < operands_.size(); ++i)
    if (operands_[i].whole)
      return syntax::failure_at(n.where,
                                "':' alone stands for every row or column in a subscript, as "
                                "x(:, 1); " +
                                    n.name + " is a function");
  const layer::function_info *f = module_.find(n.name);
  // The module's functions win over zolhost's own of the same name.
  if (f == nullptr) {
    if (const own_function *own = find_own(n.name))
      return own_call(n, *own, first);
    return syntax::failure_at(n.where, "unknown function " + n.name);
  }
  if (f->entry == nullptr)
    return syntax::failure_at(n.where, f->name + " is not available in this build of the module");
  if (n.args < f->min_args || n.args > f->max_args)
    return syntax::failure_at(n.where,
                              layer::takes_arguments(f->name, f->min_args, f->max_args, n.args));
  arguments_.clear();
  // These pointers may lead into operands_ itself, so nothing may be pushed there until the call
  // is over.
  for (std::size_t i = first; i < operands_.size(); ++i)
    arguments_.push_back(operands_[i].get());
  const auto started = std::chrono::steady_clock::now();
  layer::lean_result r = host_.call(*f, arguments_);
  // Added up, since one statement may make several module calls; only the call itself is timed.
  nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count();
  // Runs before the status check, so the observer sees failed calls too, while the arguments are
  // still alive.
  if (observer_)
    observer_(*f, arguments_, r);
  if (r.status != 0)
    return syntax::failure_at(n.where, catalog::status_text(*f, r.status, arguments_));
  // A call that asks for no result (DESIGNF of one level, of no rows) has
  // no columns; its rows are its first argument's.
  const std::int32_t rows = arguments_[0]->rows();
  // The row count is read before this, because shrinking the stack destroys the held results that
  // arguments_ points at.
  operands_.resize(first);
  operands_.push_back({nullptr, r.has_result() ? r.as_matrix() : no_columns(rows)});
  return {};
}

layer::outcome<void> evaluator::own_call(const syntax::node &n, const own_function &f,
                                         std::size_t first) {
  if (n.args < f.min_args || n.args > f.max_args)
    return syntax::failure_at(n.where,
                              layer::takes_arguments(f.name, f.min_args, f.max_args, n.args) +
                                  ": " + std::string(f.call));
  arguments_.clear();
  for (std::size_t i = first; i < operands_.size(); ++i)
    arguments_.push_back(operands_[i].get());
  // An empty optional is a success without a value; it is pushed like a result, and get() then
  // returns null for it.
  layer::outcome<std::optional<layer::matrix>> value = std::nullopt;
  try {
    value = f.entry({arguments_, files_, most_range_, most_bytes_, &module_, script_folder_,
                     &interrupted_, &file_note_});
  } catch (const std::bad_alloc &) { // what the function holds on its way is freed
    value = layer::failure{std::string(f.name) + ": no memory for its value"};
  }
  if (!value)
    return syntax::failure_at(n.where, value.reason());
  operands_.resize(first);
  operands_.push_back({nullptr, std::move(*value)});
  return {};
}

layer::outcome<void> evaluator::index(const syntax::node &n, layer::matrix &x, std::size_t first) {
  if (n.args == 0) { // x(): x itself
    // Without arguments there is nothing to take off the stack, and the name's own record is
    // pushed uncopied.
    operands_.push_back({&x, std::nullopt});
    return {};
  }
  std::vector<indexing::subscript> subscripts;
  // A null subscript stands for ':', in place of the empty value its operand holds.
  for (std::size_t i = first; i < operands_.size(); ++i)
    subscripts.push_back({operands_[i].whole ? nullptr : operands_[i].get()});
  layer::outcome<layer::matrix> value = indexing::read(x, n.name, subscripts, most_bytes_);
  if (!value)
    return syntax::failure_at(n.where, value.reason());
  operands_.resize(first);
  operands_.push_back({nullptr, std::move(*value)});
  return {};
}

layer::outcome<void> evaluator::end(const syntax::node &n) {
  // The first listed place whose name holds a value decides; names without one, such as a
  // function's, are passed over.
  for (const syntax::subscript_place &p : n.places)
    if (const auto it = names_.find(p.name); it != names_.end()) {
      const double last = double(indexing::last(it->second, p.position, p.count));
      operands_.push_back({nullptr, values::number(std::bit_cast<std::uint64_t>(last))});
      return {};
    }
  return syntax::failure_at(n.where,
                            "end stands for the last row, column or element in a subscript of a "
                            "value, as x(end) or x(2:end, :); " +
                                n.places.front().name + " holds no value");
}

layer::outcome<void> evaluator::join(const syntax::node &n) {
  const std::size_t first = operands_.size() - std::size_t(n.args);
  arguments_.clear();
  for (std::size_t i = first; i < operands_.size(); ++i) {
    // Elements are counted from 1 in the message: with first 3, operand 4 is element 2.
    if (operands_[i].get() == nullptr)
      return syntax::failure_at(n.where, "element " + std::to_string(i - first + 1) +
                                             " of the join gives no value");
    arguments_.push_back(operands_[i].get());
  }
  layer::outcome<values::join_result> joined = values::join(arguments_, n.row_lengths, most_bytes_);
  if (!joined)
    return syntax::failure_at(n.where, joined.reason());
  // The index counts from the join's first element. The operand is moved out before the resize
  // would destroy it, and a pointer to a variable's record stays one, so a join of one element
  // copies no matrix.
  operand kept = std::move(operands_[first + joined->only]); // a join of one element: itself
  if (joined->made)
    kept = operand{nullptr, std::move(joined->made)};
  operands_.resize(first);
  operands_.push_back(std::move(kept));
  return {};
}

} // namespace hosts::zolhost
