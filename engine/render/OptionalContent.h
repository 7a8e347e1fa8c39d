// Optional content as the document prints it. The document's default configuration (the catalog's
// /OCProperties /D) switches each optional content group on or off: its /BaseState (/ON unless it
// says /OFF), then its /ON and /OFF lists, then the usage applications (/AS) of the print event,
// which set each group they name from its own /Usage /Print /PrintState. A group the document does
// not configure keeps the rule of its own dictionary alone: /Usage /View /ViewState /OFF hides it.
// Membership dictionaries (/Type /OCMD) combine groups by their /P policy or their /VE visibility
// expression. Read once per document; every count and nesting is bounded.
#pragma once

#include <cstdint>
#include <unordered_map>

class TPDFObject;
class TPDFDictionary;

class TOptionalContent {
 public:
  // Most groups read from the configuration's lists; further entries are ignored.
  static constexpr int32_t kMaxGroups = 1 << 16;
  // Deepest nesting of a visibility expression; a deeper operand counts as visible.
  static constexpr int32_t kMaxExpressionDepth = 32;
  // Operands one visibility expression may visit; past this the rest count as visible.
  static constexpr int32_t kMaxExpressionOperands = 4096;

  // No configuration: every group follows its own dictionary.
  TOptionalContent() = default;
  // Reads the configuration of the catalog (nullptr: none). Never throws on bad input.
  explicit TOptionalContent(TPDFDictionary* catalog);

  // Whether content marked as optional by `marker` prints: a group or a membership dictionary
  // (references resolved). Anything else, nullptr included, does not hide content.
  bool IsVisible(TPDFObject* marker) const;

 private:
  void ReadConfiguration(TPDFDictionary& configuration);
  void ApplyPrintUsage(TPDFDictionary& configuration);
  bool GroupVisible(TPDFObject* group) const;
  bool MembershipVisible(const TPDFDictionary& membership) const;
  bool ExpressionVisible(TPDFObject* expression, int32_t depth, int32_t& operands) const;

  // States of the configured groups by object number.
  std::unordered_map<int32_t, bool> states_;
};
