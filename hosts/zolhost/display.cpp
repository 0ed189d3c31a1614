#include "hosts/zolhost/display.hpp"
#include "hosts/layer/common.hpp"
#include "hosts/layer/wording.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <vector>

namespace hosts::zolhost::display {

namespace {

namespace bits = layer::double_bits;
constexpr double whole_limit = 1e15; // whole numbers below it print in full, without a point
constexpr std::size_t most_compared = 1000000; // values held to choose the digits

std::uint64_t bits_at(const layer::matrix &m, std::size_t i) {
  std::uint64_t b;
  std::memcpy(&b, m.data() + 8 * i, sizeof b); // as bytes: no x87 trip
  return b;
}

double to_double(std::uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

bool is_finite(std::uint64_t b) { return (b & bits::exponent) != bits::exponent; }

std::string non_finite(std::uint64_t b, bool exact) {
  const std::string sign = (b & bits::sign) ? "-" : "";
  const std::uint64_t payload = b & bits::mantissa;
  if (payload == 0)
    return sign + "inf";
  if (payload == bits::quiet || !exact)
    return sign + "nan";
  std::ostringstream o;
  o << sign << "nan(0x" << std::hex << payload << ")";
  return o.str();
}

// ------------------------------------------------------------ which cells

// The rows or the columns shown: all, or the first and last edge_items
// with a gap between them.
struct axis {
  std::size_t size;
  bool cut;
  static constexpr std::size_t gap = static_cast<std::size_t>(-1);

  template <typename F> void each(F f) const {
    if (!cut) {
      for (std::size_t i = 0; i < size; ++i)
        f(i);
      return;
    }
    for (std::size_t i = 0; i < edge_items; ++i)
      f(i);
    f(gap);
    for (std::size_t i = size - edge_items; i < size; ++i)
      f(i);
  }
};

// ------------------------------------------------------------ number format

// A finite double rounded to some significant digits: its digits without
// trailing zeros and the decimal exponent of the first.
struct decimal {
  std::string digits;
  int exponent = 0;
  bool negative = false;
  // Digits after the point in fixed notation.
  int decimals() const { return std::max(0, int(digits.size()) - 1 - exponent); }
};

decimal round_to(double v, int significant) {
  char buf[64];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, significant - 1);
  const std::string_view s(buf, std::size_t(r.ptr - buf));
  decimal d;
  std::size_t i = 0;
  if (s[0] == '-') {
    d.negative = true;
    i = 1;
  }
  const std::size_t e = s.find('e');
  for (; i < e; ++i)
    if (s[i] != '.')
      d.digits += s[i];
  while (d.digits.size() > 1 && d.digits.back() == '0')
    d.digits.pop_back();
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), d.exponent);
  return d;
}

bool is_whole(double v) { return std::trunc(v) == v; }

// A value rounded to `significant` digits, with more where it is not whole
// but would look whole: a fraction is never shown as a whole number.
decimal shown_decimal(double v, int significant) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const auto e = std::find(buf, r.ptr, 'e');
  const auto digits = (e - buf) - (buf[0] == '-') - (std::find(buf, e, '.') != e);
  // the shortest digits that read back to v, when there are not too many
  decimal d = round_to(v, digits <= significant ? int(digits) : significant);
  while (d.decimals() == 0 && !is_whole(v) && significant < max_digits)
    d = round_to(v, ++significant);
  return d;
}

// Whole numbers without a point; fixed notation with each number's own
// digits, the points aligned; scientific notation with one mantissa length.
struct number_format {
  enum class style { whole, fixed, scientific } how = style::whole;
  int decimals = 0;    // fixed: the most after the point; scientific: after the mantissa's point
  int significant = 0; // fixed: the digits each number is rounded to
};

// The widths of a matrix's numbers in either notation, gathered value by
// value; the narrower notation wins, fixed when they tie.
struct notation_widths {
  int decimals = 0, integer_digits = 1, mantissa = 1, widest_exponent = 0;
  bool negative = false;

  void add(const decimal &d) {
    decimals = std::max(decimals, d.decimals());
    integer_digits = std::max(integer_digits, d.exponent + 1);
    mantissa = std::max(mantissa, int(d.digits.size()));
    widest_exponent = std::max(widest_exponent, std::abs(d.exponent));
    negative = negative || d.negative;
  }

  number_format choose() const {
    const int fixed = int(negative) + integer_digits + (decimals > 0 ? 1 + decimals : 0);
    const int scientific =
        int(negative) + 1 + (mantissa > 1 ? mantissa : 0) + 2 + (widest_exponent >= 100 ? 3 : 2);
    if (fixed <= scientific)
      return {number_format::style::fixed, decimals, 0};
    return {number_format::style::scientific, mantissa - 1, 0};
  }
};

// Whether sorted values that differ also look different: shown[k] is how
// sorted[k] is shown.
bool told_apart(const std::vector<double> &sorted, const std::vector<decimal> &shown) {
  for (std::size_t k = 1; k < sorted.size(); ++k) {
    const decimal &a = shown[k - 1], &b = shown[k];
    if (sorted[k - 1] != sorted[k] && a.digits == b.digits && a.exponent == b.exponent &&
        a.negative == b.negative)
      return false;
  }
  return true;
}

template <typename F> void each_shown_element(const axis &rows, const axis &cols, F f) {
  rows.each([&](std::size_t i) {
    if (i == axis::gap)
      return;
    cols.each([&](std::size_t j) {
      if (j != axis::gap)
        f(i * cols.size + j);
    });
  });
}

number_format choose_format(const layer::matrix &m, const axis &rows, const axis &cols,
                            int digits) {
  std::vector<double> values;
  bool all_whole = true, too_many = false;
  each_shown_element(rows, cols, [&](std::size_t k) {
    const std::uint64_t b = bits_at(m, k);
    if (!is_finite(b))
      return;
    const double v = to_double(b);
    all_whole = all_whole && is_whole(v) && std::fabs(v) < whole_limit;
    if (values.size() < most_compared)
      values.push_back(v);
    else
      too_many = true;
  });
  if (all_whole)
    return {};
  // Sorted once: only neighbours can look alike, and the widths below take
  // the values in any order.
  std::sort(values.begin(), values.end());
  int significant = digits > 0 ? digits : default_digits;
  std::vector<decimal> shown(values.size());
  for (;;) {
    for (std::size_t i = 0; i < values.size(); ++i)
      shown[i] = shown_decimal(values[i], significant);
    if (digits > 0 || significant >= max_digits || told_apart(values, shown))
      break;
    ++significant;
  }
  notation_widths widths;
  if (!too_many) {
    for (const decimal &d : shown)
      widths.add(d);
  } else { // very many values: the digits chosen on the first ones, the widths on all
    each_shown_element(rows, cols, [&](std::size_t k) {
      const std::uint64_t b = bits_at(m, k);
      if (is_finite(b))
        widths.add(shown_decimal(to_double(b), significant));
    });
  }
  number_format f = widths.choose();
  f.significant = significant;
  return f;
}

// Digits after the point that a number takes in fixed notation.
int own_decimals(std::uint64_t b, const number_format &f) {
  if (f.how != number_format::style::fixed || !is_finite(b))
    return 0;
  return shown_decimal(to_double(b), f.significant).decimals();
}

// A number in the matrix's format; in fixed notation padded after its digits
// to the `column_decimals` of its column, so that the points align.
std::string format_number(std::uint64_t b, const number_format &f, int column_decimals) {
  const int own = own_decimals(b, f);
  std::string s;
  if (!is_finite(b)) {
    s = non_finite(b, false);
  } else {
    const double v = to_double(b);
    char buf[400];
    std::to_chars_result r{};
    switch (f.how) {
    case number_format::style::whole:
      r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
      break;
    case number_format::style::fixed:
      r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, own);
      break;
    case number_format::style::scientific:
      r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, f.decimals);
      break;
    }
    s.assign(buf, r.ptr);
  }
  if (f.how == number_format::style::fixed && column_decimals > 0)
    s.append(std::size_t(column_decimals - own + (own == 0 ? 1 : 0)), ' ');
  return s;
}

// ------------------------------------------------------------ character cells

std::string_view element_bytes(const layer::matrix &m, std::size_t k) {
  const std::size_t w = std::size_t(m.width());
  return {reinterpret_cast<const char *>(m.data()) + k * w, w};
}

// ------------------------------------------------------------ layouts

void write(std::ostream &out, const std::string &text) {
  out.write(text.data(), std::streamsize(text.size()));
}

void print_exact(std::ostream &out, std::string_view label, const layer::matrix &m) {
  const std::size_t rows = std::size_t(m.rows()), cols = std::size_t(m.cols());
  std::string line;
  if (label != "ans") {
    line.append(label);
    line += " = ";
  }
  line += '{';
  std::size_t width = 0;
  const std::size_t shown_rows = rows * cols == 0 ? 0 : rows;
  for (std::size_t i = 0; i < shown_rows; ++i) {
    for (std::size_t j = 0; j < cols; ++j) {
      if (j)
        line += ' ';
      const std::size_t k = i * cols + j;
      line += m.type_code() == layer::character_code
                  ? layer::quoted(element_bytes(m, k), true, &width)
                  : exact_number(bits_at(m, k));
    }
    if (i + 1 < shown_rows)
      line += ",\n ";
    out.write(line.data(), std::streamsize(line.size()));
    line.clear();
  }
  line += "} # ";
  line.append(label);
  line += ": " + layer::shape(m) + "\n";
  write(out, line);
}

// How the shown cells of a matrix are laid out: the rows and columns shown,
// the numbers' format, and for each shown column the most digits after the
// point (fixed notation) and the widest cell.
struct layout {
  const layer::matrix &m;
  bool character;
  axis rows, cols;
  number_format format;
  std::vector<std::size_t> shown;  // the shown columns, axis::gap for the gap
  std::vector<int> decimals;       // of each shown column
  std::vector<std::size_t> widths; // of each shown column

  // Cell k's text, in shown column `column`, and the columns it takes on a
  // terminal.
  std::string cell(std::size_t k, std::size_t column, std::size_t &width) const {
    if (!character) {
      std::string s = format_number(bits_at(m, k), format, decimals[column]);
      width = s.size();
      return s;
    }
    return layer::quoted(layer::unpadded(element_bytes(m, k)), false, &width);
  }
};

layout lay_out(const layer::matrix &m, const options &o) {
  const bool character = m.type_code() == layer::character_code;
  const std::size_t nrow = std::size_t(m.rows()), ncol = std::size_t(m.cols());
  const bool summarise = !o.full && double(nrow) * double(ncol) > double(summary_threshold);
  layout l{m,
           character,
           {nrow, summarise && nrow > 2 * edge_items},
           {ncol, summarise && ncol > 2 * edge_items},
           {},
           {},
           {},
           {}};
  if (!character)
    l.format = choose_format(m, l.rows, l.cols, o.digits);
  l.cols.each([&](std::size_t j) {
    l.shown.push_back(j);
    int most = 0;
    if (j != axis::gap && !character)
      l.rows.each([&](std::size_t i) {
        if (i != axis::gap)
          most = std::max(most, own_decimals(bits_at(m, i * ncol + j), l.format));
      });
    l.decimals.push_back(most);
  });
  for (std::size_t c = 0; c < l.shown.size(); ++c) {
    std::size_t widest = 3; // "..."
    if (l.shown[c] != axis::gap) {
      widest = 0;
      l.rows.each([&](std::size_t i) {
        std::size_t width = 0;
        if (i != axis::gap) {
          l.cell(i * ncol + l.shown[c], c, width);
          widest = std::max(widest, width);
        }
      });
    }
    l.widths.push_back(widest);
  }
  return l;
}

// The shown columns in chunks that fit a line of `width` characters (0: one
// chunk): where each chunk starts, and the end.
std::vector<std::size_t> chunks(const layout &l, std::size_t width) {
  std::vector<std::size_t> starts{0};
  for (std::size_t c = 0, used = 0; c < l.shown.size(); ++c) {
    if (width != 0 && used != 0 && used + 2 + l.widths[c] > width) {
      starts.push_back(c);
      used = 0;
    }
    used += 2 + l.widths[c];
  }
  starts.push_back(l.shown.size());
  return starts;
}

// The shown columns [from, to) of every shown row, under a heading of their
// column range when the rows are shown in several chunks.
void print_chunk(std::ostream &out, const layout &l, std::size_t from, std::size_t to,
                 bool headed) {
  if (headed) {
    std::size_t first = l.shown[from], last = l.shown[to - 1];
    if (first == axis::gap)
      first = l.shown[from + 1];
    if (last == axis::gap)
      last = l.shown[to - 2];
    write(out, first == last ? " Column " + std::to_string(first + 1) + ":\n"
                             : " Columns " + std::to_string(first + 1) + " to " +
                                   std::to_string(last + 1) + ":\n");
  }
  std::string line;
  l.rows.each([&](std::size_t i) {
    line.clear();
    if (i == axis::gap) {
      line = "  ...\n";
    } else {
      for (std::size_t c = from; c < to; ++c) {
        const std::size_t j = l.shown[c];
        std::size_t width = 3;
        const std::string text =
            j == axis::gap ? std::string("...") : l.cell(i * l.cols.size + j, c, width);
        line.append(2 + l.widths[c] - width, ' ');
        line += text;
      }
      line.erase(line.find_last_not_of(' ') + 1); // a fixed column's padding
      line += '\n';
    }
    write(out, line);
  });
}

} // namespace

std::string exact_number(std::uint64_t bits) {
  if (!is_finite(bits))
    return non_finite(bits, true);
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, to_double(bits));
  return std::string(buf, r.ptr);
}

void print(std::ostream &out, std::string_view label, const layer::matrix &m, const options &o) {
  if (o.exact) {
    print_exact(out, label, m);
    return;
  }
  write(out, std::string(label) + ": " + layer::shape(m) + "\n");
  if (m.rows() == 0 || m.cols() == 0)
    return;
  const layout l = lay_out(m, o);
  const std::vector<std::size_t> starts = chunks(l, o.width);
  for (std::size_t k = 0; k + 1 < starts.size(); ++k)
    print_chunk(out, l, starts[k], starts[k + 1], starts.size() > 2);
}

} // namespace hosts::zolhost::display
