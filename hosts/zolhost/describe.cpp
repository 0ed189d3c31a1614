#include "hosts/zolhost/describe.hpp"
#include "hosts/layer/abi.hpp"
#include "hosts/layer/wording.hpp"

#include <iomanip>
#include <sstream>
#include <string>

namespace hosts::zolhost {

namespace {

// "0x49, octal 111: three digits 1" and the like.
std::string code_word(std::uint32_t v, const layer::function_info &f) {
  if (v == 0)
    return "0: no bit set";
  std::ostringstream hex, oct;
  hex << "0x" << std::hex << std::setw(2) << std::setfill('0') << v;
  oct << std::oct << v;
  const std::string digits = oct.str();
  std::string words = hex.str() + ", octal " + digits;
  if (digits.find_first_not_of('1') != std::string::npos)
    return words;
  const char *names[] = {"", "one digit 1", "two digits 1", "three digits 1", "four digits 1"};
  const std::size_t n = digits.size();
  words += ": " + (n < std::size(names) ? std::string(names[n]) : std::to_string(n) + " digits 1");
  if (f.min_args == f.max_args && std::size_t(f.max_args) == digits.size())
    words += ", one for each argument";
  return words;
}

} // namespace

void describe(const layer::loaded_module &m, std::ostream &out) {
  namespace abi = layer::abi;
  out << "image block\n"
      << "  marker       " << m.field(abi::image_marker, 24) << "\n"
      << "  release      " << m.field(abi::image_release, 6) << "\n"
      << "  build        " << m.field(abi::image_build_id, 20) << "\n"
      << "  build date   " << m.field(abi::image_build_date, 12) << "\n"
      << "  legal notice" << m.legal_notice() << "\n"
      << "module         " << m.module_name() << "\n"
      << "functions\n"
      << "  name       min  max  code_1  code_2  code_3\n";
  for (const layer::function_info &f : m.functions()) {
    std::ostringstream line;
    line << "  " << std::left << std::setw(10) << f.name << std::right << std::setw(4) << f.min_args
         << std::setw(5) << f.max_args << "    0x" << std::hex << std::setw(2) << std::setfill('0')
         << f.code_1 << "    0x" << std::setw(2) << f.code_2 << "    0x" << std::setw(2)
         << f.code_3;
    out << line.str() << (f.entry ? "" : "   (not available)") << "\n";
  }
  out << "in words (the code words are the module's, for its host: zolhost shows them\n"
         "and checks only the argument counts)\n";
  for (const layer::function_info &f : m.functions()) {
    out << "  " << layer::takes(f.name, layer::argument_counts(f.min_args, f.max_args)) << "\n"
        << "    code_1 " << code_word(f.code_1, f) << "\n"
        << "    code_2 " << code_word(f.code_2, f) << "\n"
        << "    code_3 " << code_word(f.code_3, f) << "\n";
  }
}

} // namespace hosts::zolhost
