#include "tools/zolhost/evaluator.hpp"
#include "tools/catalog/status_text.hpp"

#include <chrono>

namespace zolhost {

const ourhost::matrix *evaluator::find(std::string_view name) const {
  const auto it = names_.find(name);
  return it == names_.end() ? nullptr : &it->second;
}

evaluator::outcome evaluator::run(syntax::statement &st) {
  outcome out;
  operands_.clear();
  for (syntax::node &n : st.body) {
    switch (n.what) {
    case syntax::node::kind::literal:
      operands_.push_back({&n.value, std::nullopt});
      break;
    case syntax::node::kind::name: {
      const auto it = names_.find(n.name);
      if (it == names_.end()) {
        out.error = syntax::at(n.where, "unknown name " + n.name);
        if (syntax::is_number_word(n.name))
          out.error += " (a number is written as a matrix, in braces: {" + n.name + "})";
        return out;
      }
      operands_.push_back({&it->second, std::nullopt});
      break;
    }
    case syntax::node::kind::call:
      out.error = call(n, out.module_nanoseconds);
      if (!out.error.empty())
        return out;
      break;
    }
  }
  operand &result = operands_.back();
  if (!st.target.empty()) {
    ourhost::matrix v = *result.get(); // a record; the storage is shared
    out.value = &names_.insert_or_assign(st.target, std::move(v)).first->second;
    out.label = st.target;
  } else if (st.body.size() == 1 && st.body[0].what == syntax::node::kind::name) {
    out.value = result.get();
    out.label = st.body[0].name;
  } else {
    ourhost::matrix v = *result.get();
    out.value = &names_.insert_or_assign("ans", std::move(v)).first->second;
    out.label = "ans";
  }
  operands_.clear();
  return out;
}

std::string evaluator::call(const syntax::node &n, std::int64_t &nanoseconds) {
  const ourhost::function_info *f = module_.find(n.name);
  if (f == nullptr)
    return syntax::at(n.where, "unknown function " + n.name);
  if (f->entry == nullptr)
    return syntax::at(n.where, f->name + " is not available in this build of the module");
  const std::int64_t count = n.args;
  if (count < f->min_args || count > f->max_args) {
    const std::string range = f->min_args == f->max_args ? std::to_string(f->min_args)
                                                         : std::to_string(f->min_args) + " to " +
                                                               std::to_string(f->max_args);
    return syntax::at(n.where, f->name + " takes " + range + " argument" +
                                   (f->max_args == 1 ? "" : "s") + ", not " +
                                   std::to_string(count));
  }
  const std::size_t first = operands_.size() - std::size_t(count);
  arguments_.clear();
  for (std::size_t i = first; i < operands_.size(); ++i)
    arguments_.push_back(operands_[i].get());
  const auto started = std::chrono::steady_clock::now();
  ourhost::lean_result r = host_.call(*f, arguments_);
  nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count();
  if (observer_)
    observer_(*f, arguments_, r);
  if (r.status != 0)
    return syntax::at(n.where, catalog::status_text(*f, r.status, arguments_));
  operands_.resize(first);
  operands_.push_back({nullptr, r.has_result() ? r.as_matrix() : syntax::empty_matrix()});
  return {};
}

} // namespace zolhost
