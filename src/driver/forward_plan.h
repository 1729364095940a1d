// The plan of the second pass: which kept mails each message holds.
//
// A mail that takes part in forwarding (it has a mail id or a forwarded id)
// is kept by the walk, in the order the walk meets it. Once the walk is
// over, LinkByIds links each forwarding mail to the first kept mail of the
// id it forwards. The chain of a kept mail is what its message holds,
// outermost first: the mail, the one it forwards, the one that one
// forwards, ..., ending at a mail that forwards none, at a forward that
// found no kept mail (lost), at a mail already in the chain (a circle: a
// mail forwarding itself, two forwarding each other) or at the nesting
// bound kMaxForwardDepth.
//
// A mail is written once in every chain it is in. TakeChain counts each
// mail of the chain one writing more, and gives each the number of its
// writings before: a later writing of a mail does not repeat what the first
// did (mime/body_part.h), so every copy is what writing the one record again
// and again would give. The plan reads and writes no file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace filcabex {

class ForwardPlan final {
 public:
  // What the plan knows of a kept mail.
  struct Mail {
    std::int32_t item = 0;         // its MainTOC item
    std::int32_t mailId = 0;       // 0: none
    std::int32_t forwardedId = 0;  // 0: it forwards none
  };
  // One mail of a chain.
  struct Level {
    int kept = 0;             // the kept mail, counted in the order they were kept from 0
    std::int32_t item = 0;    // its MainTOC item
    int earlierWritings = 0;  // how often it was written before this writing
  };
  using Chain = std::vector<Level>;

  // Keeps `mail`; returns its number.
  int Keep(const Mail& mail);
  // Links kept mail `mail`, which forwards, to kept mail `forwarded`.
  void Link(int mail, int forwarded);
  // Links every forwarding kept mail to the first kept mail of its
  // forwarded id; returns how many forwards found none (are lost).
  int LinkByIds();
  // The chain of kept mail `kept`, each of its mails counted one writing
  // more.
  Chain TakeChain(int kept);

  std::size_t Size() const { return kept_.size(); }
  // Forgets every kept mail.
  void Clear() { kept_.clear(); }

 private:
  struct Kept {
    Mail mail;
    int forwarded = -1;  // the kept mail it forwards; -1: none found
    int writings = 0;
  };
  std::vector<Kept> kept_;
};

}  // namespace filcabex
