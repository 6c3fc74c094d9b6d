// Why a step was not done, as a value: a kind that callers may branch on,
// and the words a person reads, which no caller looks into. A step that was
// done returns the empty refusal. The core is built without exceptions;
// this is how a reader's failure travels up to the one place that reports
// it (refusePage), in place of a text whose being empty meant success.
#ifndef FINEFAX_REFUSAL_H
#define FINEFAX_REFUSAL_H

#include <string>
#include <utility>

class Refusal {
 public:
  enum class Kind {
    None,         // nothing refused
    Form,         // data of a form this tool does not read (named in the text)
    Size,         // past a bound on the page's size, its buffers or the run's output
    Budget,       // past what the run's decoding budget leaves
    Memory,       // memory ran out
    Undecodable,  // no row of the page decodes
    NotBilevel,   // more than two levels, where only a bilevel page is converted (without -f)
    System,       // a call to the system failed: the text names the step and gives the system's reason
  };

  Refusal() = default;  // nothing refused
  Refusal(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  // A refusal of `kind` when `text` (a step's "" or why) says one, else none:
  // for the steps that still answer in words.
  static Refusal unless(Kind kind, std::string text) {
    return text.empty() ? Refusal() : Refusal(kind, std::move(text));
  }

  bool refused() const { return kind_ != Kind::None; }
  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

 private:
  Kind kind_ = Kind::None;
  std::string text_;
};

#endif  // FINEFAX_REFUSAL_H
