// The terminal's line reader: libedit where the build has it (line editing,
// history kept in ~/.zolhost_history, Ctrl-C clearing the line), plain
// lines elsewhere. Prompts go to the terminal itself (/dev/tty, or the
// Windows console), never to standard output, which may be redirected.
#include "hosts/zolhost/line_input.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <memory>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif

#if defined(ZOLHOST_LIBEDIT)
#include <histedit.h>
#endif

namespace hosts::zolhost {

namespace {

// Where prompts go: the terminal, else standard error.
std::FILE *open_terminal() {
#if defined(_WIN32)
  std::FILE *f = std::fopen("CONOUT$", "w");
#else
  std::FILE *f = std::fopen("/dev/tty", "w");
#endif
  return f != nullptr ? f : stderr;
}

std::atomic<bool> interrupted{false};
std::atomic<int> interrupts_while_running{0};

#if defined(_WIN32)

BOOL WINAPI on_control(DWORD event) {
  if (event != CTRL_C_EVENT)
    return FALSE;
  interrupted = true;
  return TRUE; // the session goes on
}

// Ctrl-C sets the flag while a line is read; otherwise it ends zolhost.
struct catch_interrupts {
  catch_interrupts() { SetConsoleCtrlHandler(on_control, TRUE); }
  ~catch_interrupts() { SetConsoleCtrlHandler(on_control, FALSE); }
};

// While a statement runs: the first Ctrl-C is noted, a second ends zolhost.
BOOL WINAPI on_control_running(DWORD event) {
  if (event != CTRL_C_EVENT)
    return FALSE;
  return interrupts_while_running.fetch_add(1) == 0 ? TRUE : FALSE;
}

class statement_interrupts {
public:
  void running(bool on) {
    if (on) {
      interrupts_while_running = 0;
      SetConsoleCtrlHandler(on_control_running, TRUE);
    } else {
      SetConsoleCtrlHandler(on_control_running, FALSE);
    }
  }
};

#else

extern "C" void on_interrupt(int) { interrupted = true; }

// Ctrl-C sets the flag and breaks off the read while a line is read;
// otherwise it ends zolhost as usual.
struct catch_interrupts {
  struct sigaction before {};
  catch_interrupts() {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: the read returns
    sigaction(SIGINT, &sa, &before);
  }
  ~catch_interrupts() { sigaction(SIGINT, &before, nullptr); }
};

// Whether the terminal itself shows a Ctrl-C as ^C (echo, with control
// characters echoed, and signals on): then zolhost does not show it again.
std::atomic<bool> terminal_shows_interrupt{false};

bool shows_interrupt(int fd) {
  struct termios t {};
  return tcgetattr(fd, &t) == 0 && (t.c_lflag & ECHO) != 0 && (t.c_lflag & ECHOCTL) != 0 &&
         (t.c_lflag & ISIG) != 0;
}

// While a statement runs: the first Ctrl-C is noted (reads and writes go on:
// SA_RESTART), a second ends zolhost as Ctrl-C does.
extern "C" void on_interrupt_running(int) {
  if (interrupts_while_running.fetch_add(1) == 0) {
    const char said[] = "^C (zolhost drops the value when this statement is done)\n";
    const std::size_t skip = terminal_shows_interrupt ? 2 : 0; // its own ^C is there
    [[maybe_unused]] const auto n = write(STDERR_FILENO, said + skip, sizeof said - 1 - skip);
    return;
  }
  signal(SIGINT, SIG_DFL);
  raise(SIGINT);
}

class statement_interrupts {
public:
  void running(bool on) {
    if (on) {
      interrupts_while_running = 0;
      terminal_shows_interrupt = shows_interrupt(STDIN_FILENO);
      struct sigaction sa {};
      sa.sa_handler = on_interrupt_running;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      sigaction(SIGINT, &sa, &before_);
    } else {
      sigaction(SIGINT, &before_, nullptr);
    }
  }

private:
  struct sigaction before_ {};
};

#endif

// What the terminal's readers do alike: prompts and greetings to the
// terminal itself, and Ctrl-C noted while a statement runs.
class terminal_reader : public line_reader {
public:
  terminal_reader() : terminal_(open_terminal()) {}
  ~terminal_reader() override {
    if (terminal_ != stderr)
      std::fclose(terminal_);
  }
  terminal_reader(const terminal_reader &) = delete;
  terminal_reader &operator=(const terminal_reader &) = delete;

  void tell(const std::string &text) override {
    std::fputs(text.c_str(), terminal_);
    std::fflush(terminal_);
  }
  void running(bool on) override { interrupts_.running(on); }
  bool interrupt_came() override { return interrupts_while_running > 0; }

protected:
  std::FILE *const terminal_;

private:
  statement_interrupts interrupts_;
};

class console_reader final : public terminal_reader {
public:
  explicit console_reader(std::istream &in) : in_(in) {}

  layer::outcome<input_kind> read(const std::string &prompt, std::string &line) override {
    std::fputs(prompt.c_str(), terminal_);
    std::fflush(terminal_);
    interrupted = false;
    bool ok;
    {
      catch_interrupts guard;
      ok = bool(std::getline(in_, line));
    }
    if (interrupted) {
      in_.clear();
      std::clearerr(stdin);
      std::fputs("\n", terminal_);
      return input_kind::interrupted;
    }
    return ok ? input_kind::line : input_kind::end;
  }

private:
  std::istream &in_;
};

#if defined(ZOLHOST_LIBEDIT)

// Ctrl-C at the prompt: libedit reads it as a key (signals are off while it
// edits), and this drops the line.
unsigned char drop_line(EditLine *el, int) {
  interrupted = true;
  std::FILE *out = nullptr;
  el_get(el, EL_GETFP, 1, &out);
  if (out != nullptr)
    std::fputs("^C\n", out);
  return CC_NEWLINE;
}

class editline_reader final : public terminal_reader {
public:
  editline_reader() {
    editor_ = el_init("zolhost", stdin, terminal_, stderr);
    history_ = history_init();
    if (editor_ == nullptr || history_ == nullptr)
      return;
    HistEvent ev;
    history(history_, &ev, H_SETSIZE, 1000);
    history(history_, &ev, H_SETUNIQUE, 1);
    if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') {
      file_ = std::string(home) + "/.zolhost_history";
      history(history_, &ev, H_LOAD, file_.c_str());
    }
    el_set(editor_, EL_CLIENTDATA, this);
    el_set(editor_, EL_EDITOR, "emacs");
    el_set(editor_, EL_SIGNAL, 1);
    el_set(editor_, EL_HIST, history, history_);
    el_set(editor_, EL_PROMPT, &editline_reader::prompt_of);
    el_set(editor_, EL_SETTY, "-d", "-isig", nullptr);
    el_set(editor_, EL_ADDFN, "zolhost-drop-line", "drop the line", drop_line);
    el_set(editor_, EL_BIND, "^C", "zolhost-drop-line", nullptr);
    el_source(editor_, nullptr); // the person's ~/.editrc
  }
  ~editline_reader() override {
    if (history_ != nullptr) {
      HistEvent ev;
      if (!file_.empty())
        history(history_, &ev, H_SAVE, file_.c_str());
      history_end(history_);
    }
    if (editor_ != nullptr)
      el_end(editor_);
  }
  bool usable() const { return editor_ != nullptr && history_ != nullptr; }

  layer::outcome<input_kind> read(const std::string &prompt, std::string &line) override {
    prompt_ = prompt;
    interrupted = false;
    int count = 0;
    const char *got_line = el_gets(editor_, &count);
    if (interrupted)
      return input_kind::interrupted;
    if (got_line == nullptr || count <= 0)
      return input_kind::end;
    line.assign(got_line, std::size_t(count));
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    return input_kind::line;
  }
  // Kept in the file at once, so that nothing typed is lost when the
  // session dies.
  void remember(const std::string &statement) override {
    HistEvent ev;
    history(history_, &ev, H_ENTER, statement.c_str());
    if (!file_.empty())
      history(history_, &ev, H_SAVE, file_.c_str());
  }

private:
  static char *prompt_of(EditLine *el) {
    void *self = nullptr;
    el_get(el, EL_CLIENTDATA, &self);
    return const_cast<char *>(static_cast<editline_reader *>(self)->prompt_.c_str());
  }

  EditLine *editor_ = nullptr;
  History *history_ = nullptr;
  std::string file_;
  std::string prompt_;
};

#endif

// The reader made when it is first used, so that a run that reads no
// statements at the terminal touches neither the terminal nor the history.
class reader_on_first_use final : public line_reader {
public:
  explicit reader_on_first_use(std::istream &in) : in_(in) {}
  layer::outcome<input_kind> read(const std::string &prompt, std::string &line) override {
    return reader().read(prompt, line);
  }
  void remember(const std::string &line) override { reader().remember(line); }
  void tell(const std::string &text) override { reader().tell(text); }
  void running(bool on) override { reader().running(on); }
  bool interrupt_came() override { return reader().interrupt_came(); }

private:
  line_reader &reader() {
    if (!made_) {
#if defined(ZOLHOST_LIBEDIT)
      auto editor = std::make_unique<editline_reader>();
      if (editor->usable())
        made_ = std::move(editor);
#endif
      if (!made_)
        made_ = std::make_unique<console_reader>(in_);
    }
    return *made_;
  }
  std::istream &in_;
  std::unique_ptr<line_reader> made_;
};

} // namespace

std::unique_ptr<line_reader> terminal_lines(std::istream &in) {
  return std::make_unique<reader_on_first_use>(in);
}

} // namespace hosts::zolhost
