# The package's help pages, written from the manual's pages as R shows them
# (docs/functions/NAME.md with their R sections: cmake/host_pages.cmake).
#   Rscript rd_pages.R PAGES_DIR MAN_DIR NAME.md...
#
# A page becomes man/name.Rd:
#   "# NAME"                      \name and \alias (lower case); \title, the
#                                 first sentence of the text that follows
#   the first code block          \usage: its lines that call the function
#                                 by its R name (the others are other hosts')
#   the text before the first ##  \description
#   "## Arguments in R"           \arguments: "- name: text" a \item each
#   "## Value in R"               \value
#   "## Examples in R"            \examples: its code blocks, which
#                                 R CMD check runs
#   "## See also"                 \seealso
#   any other "## Heading"        \section{Heading}; the module's own
#                                 "Arguments" and "Result" as "The module's
#                                 arguments" and "The module's result", apart
#                                 from R's
# and within them the Markdown the pages use: paragraphs, "- " and "1. "
# lists, code blocks indented by 4, `code`.

args <- commandArgs(trailingOnly = TRUE)
pages_dir <- args[1L]
man_dir <- args[2L]
pages <- args[-(1:2)]

# Text as Rd's text modes take it: its own specials escaped.
escape <- function(x) gsub("([\\\\%{}])", "\\\\\\1", x)
escape_code <- function(x) gsub("([\\\\%])", "\\\\\\1", x) # R-like: braces are R's

inline <- function(x) {
  x <- escape(x)
  gsub("`([^`]*)`", "\\\\code{\\1}", x)
}

indent_of <- function(line) attr(regexpr("^ *", line), "match.length")
blank <- function(line) grepl("^\\s*$", line)
marker <- "^(- |[0-9]+\\. )"
interrupts <- "^(- |1\\. )" # a list that may start within a paragraph

dedent <- function(lines, n) {
  ifelse(blank(lines), "", substring(lines, n + 1L))
}

# Rd of Markdown lines (already dedented to their own level).
blocks <- function(lines) {
  out <- character()
  i <- 1L
  n <- length(lines)
  while (i <= n) {
    line <- lines[i]
    if (blank(line)) {
      i <- i + 1L
    } else if (indent_of(line) >= 4L) {
      j <- i
      while (j < n && (blank(lines[j + 1L]) || indent_of(lines[j + 1L]) >= 4L)) j <- j + 1L
      while (blank(lines[j])) j <- j - 1L
      code <- dedent(lines[i:j], 4L)
      out <- c(out, paste0("\\preformatted{", paste(escape(code), collapse = "\n"), "}\n"))
      i <- j + 1L
    } else if (grepl(marker, line)) {
      numbered <- grepl("^[0-9]", line)
      items <- character()
      while (i <= n && grepl(marker, lines[i]) && grepl("^[0-9]", lines[i]) == numbered) {
        width <- attr(regexpr(marker, lines[i]), "match.length")
        j <- i
        while (j < n && (blank(lines[j + 1L]) || indent_of(lines[j + 1L]) >= width)) {
          if (blank(lines[j + 1L]) && (j + 1L == n || indent_of(lines[j + 2L]) < width)) break
          j <- j + 1L
        }
        body <- c(substring(lines[i], width + 1L), if (j > i) dedent(lines[(i + 1L):j], width))
        items <- c(items, paste0("\\item ", paste(blocks(body), collapse = "\n")))
        i <- j + 1L
        while (i <= n && blank(lines[i]) && i < n && grepl(marker, lines[i + 1L])) i <- i + 1L
      }
      kind <- if (numbered) "enumerate" else "itemize"
      out <- c(out, paste0("\\", kind, "{\n", paste(items, collapse = "\n"), "\n}\n"))
    } else {
      j <- i
      while (j < n && !blank(lines[j + 1L]) && !grepl(interrupts, lines[j + 1L]) &&
             indent_of(lines[j + 1L]) < 4L) j <- j + 1L
      out <- c(out, paste0(inline(trimws(lines[i:j], "left")), collapse = "\n"))
      out[length(out)] <- paste0(out[length(out)], "\n")
      i <- j + 1L
    }
  }
  paste(out, collapse = "\n")
}

# The code blocks of lines, dedented, for R's code sections.
code_of <- function(lines) {
  code <- lines[indent_of(lines) >= 4L | blank(lines)]
  code <- dedent(code, 4L)
  while (length(code) > 0L && blank(code[1L])) code <- code[-1L]
  while (length(code) > 0L && blank(code[length(code)])) code <- code[-length(code)]
  paste(escape_code(code), collapse = "\n")
}

arguments_of <- function(lines, file) {
  starts <- which(grepl("^- ", lines))
  ends <- c(starts[-1L] - 1L, length(lines))
  items <- mapply(function(from, to) {
    item <- dedent(c(substring(lines[from], 3L), if (to > from) lines[(from + 1L):to]), 0L)
    item <- sub("^ +", "", item)
    text <- paste(item, collapse = "\n")
    label <- sub(":.*", "", text)
    if (label == text) stop(file, ": an argument without 'name: ' in Arguments in R")
    if (label == "...") label <- "\\dots"
    paste0("\\item{", label, "}{", blocks(strsplit(sub("^[^:]*: *", "", text), "\n")[[1L]]),
           "}")
  }, starts, ends)
  paste(items, collapse = "\n")
}

module_titles <- c(Arguments = "The module's arguments", Result = "The module's result")

rd_page <- function(file) {
  lines <- readLines(file.path(pages_dir, file), encoding = "UTF-8", warn = FALSE)
  if (!grepl("^# ", lines[1L])) stop(file, ": the page does not begin with '# NAME'")
  name <- tolower(sub("^# +", "", lines[1L]))
  lines <- lines[-1L]
  heads <- grep("^## ", lines)
  head <- lines[seq_len(if (length(heads)) heads[1L] - 1L else length(lines))]

  # The first code block: the calls of each host; R's are the usage.
  first <- which(indent_of(head) >= 4L & !blank(head))
  call_block <- first[cumsum(c(1L, diff(first) != 1L)) == 1L]
  usage <- trimws(head[call_block])
  usage <- usage[startsWith(usage, paste0(name, "("))]
  if (!length(usage)) stop(file, ": no call of ", name, "() in the page's first code block")
  description <- head[-call_block]
  paragraph <- paste(trimws(description[!blank(description)]), collapse = " ")
  title <- sub("^([^:.]*)[:.].*", "\\1", paragraph)

  rd <- c(
    sprintf("%% Written by the build from docs/functions/%s: edit that page.", file),
    sprintf("\\name{%s}", name), sprintf("\\alias{%s}", name),
    sprintf("\\title{%s}", escape(title)),
    sprintf("\\usage{\n%s\n}", paste(escape_code(usage), collapse = "\n")),
    sprintf("\\description{\n%s}", blocks(description)))
  bounds <- c(heads, length(lines) + 1L)
  for (k in seq_along(heads)) {
    heading <- sub("^## +", "", lines[heads[k]])
    body <- lines[seq_len(bounds[k + 1L] - heads[k] - 1L) + heads[k]]
    rd <- c(rd, switch(heading,
      "Arguments in R" = sprintf("\\arguments{\n%s\n}", arguments_of(body, file)),
      "Value in R" = sprintf("\\value{\n%s}", blocks(body)),
      "Examples in R" = sprintf("\\examples{\n%s\n}", code_of(body)),
      "See also" = sprintf("\\seealso{\n%s}", blocks(body)),
      sprintf("\\section{%s}{\n%s}",
              escape(if (heading %in% names(module_titles)) module_titles[[heading]] else heading),
              blocks(body))))
  }
  rd_file <- file.path(man_dir, paste0(name, ".Rd"))
  text <- paste0(paste(rd, collapse = "\n"), "\n")
  if (!file.exists(rd_file) || !identical(paste0(paste(readLines(rd_file, encoding = "UTF-8"),
                                                       collapse = "\n"), "\n"), text)) {
    con <- file(rd_file, "wb")
    writeLines(enc2utf8(text), con, sep = "", useBytes = TRUE)
    close(con)
  }
  problems <- tools::checkRd(rd_file)
  if (length(problems)) {
    print(problems)
    stop(rd_file, ": R's check of the page found the problems above")
  }
}

dir.create(man_dir, showWarnings = FALSE, recursive = TRUE)
for (page in pages) rd_page(page)
