#include "render/OptionalContent.h"

#include <algorithm>
#include <vector>

#include "Base.h"
#include "objects/Objects.h"

namespace {

// The name value of `key`, references resolved, or empty.
ByteString NameEntry(const TPDFDictionary& dictionary, ByteView key) {
  const auto* name = PDFCast<TPDFName>(dictionary.Get(key, true));
  return name == nullptr ? ByteString() : name->Value();
}

// Calls `visit` with the object number of every referenced item of an array (at most
// TOptionalContent::kMaxGroups of them), or of a single reference to a dictionary.
template <typename TVisit>
void ForEachReference(TPDFObject* list, TVisit visit) {
  const auto* reference = PDFCast<TPDFIndRef>(list);
  if (reference != nullptr && PDFCast<TPDFDictionary>(reference->Resolve()) != nullptr) {
    visit(reference->ReferencedNumber());
    return;
  }
  const auto* array = PDFCast<TPDFArray>(ResolveReference(list));
  if (array == nullptr) {
    return;
  }
  const int32_t count = std::min(array->Count(), TOptionalContent::kMaxGroups);
  for (int32_t i = 0; i < count; ++i) {
    if (const auto* reference = PDFCast<TPDFIndRef>(array->ItemAt(i))) {
      visit(reference->ReferencedNumber());
    }
  }
}

// The state a group's own usage gives for `usage` (/View or /Print): its /ViewState or
// /PrintState name; false in `found` when the group states none.
bool UsageState(TPDFObject* group, ByteView usage, ByteView stateKey, bool& found) {
  found = false;
  const auto* dictionary = PDFCast<TPDFDictionary>(ResolveReference(group));
  const auto* usages =
      dictionary == nullptr ? nullptr : PDFCast<TPDFDictionary>(dictionary->Get("Usage", true));
  const auto* entry = usages == nullptr ? nullptr : PDFCast<TPDFDictionary>(usages->Get(usage));
  const auto* state = entry == nullptr ? nullptr : PDFCast<TPDFName>(entry->Get(stateKey, true));
  if (state == nullptr) {
    return true;
  }
  found = true;
  return state->Value() != "OFF";
}

}  // namespace

TOptionalContent::TOptionalContent(TPDFDictionary* catalog) {
  const auto* properties =
      catalog == nullptr ? nullptr : PDFCast<TPDFDictionary>(catalog->Get("OCProperties", true));
  auto* configuration =
      properties == nullptr ? nullptr : PDFCast<TPDFDictionary>(properties->Get("D", true));
  if (configuration == nullptr) {
    return;
  }
  // The base state covers the groups the document lists; /Unchanged means nothing for the
  // default configuration and leaves them on.
  const bool base = NameEntry(*configuration, "BaseState") != "OFF";
  ForEachReference(properties->Get("OCGs", false),
                   [&](int32_t number) { states_.emplace(number, base); });
  ReadConfiguration(*configuration);
  ApplyPrintUsage(*configuration);
}

void TOptionalContent::ReadConfiguration(TPDFDictionary& configuration) {
  ForEachReference(configuration.Get("ON", false), [&](int32_t number) { states_[number] = true; });
  ForEachReference(configuration.Get("OFF", false),
                   [&](int32_t number) { states_[number] = false; });
}

// Usage applications of the print event set the groups they name from each group's print
// usage, when their categories include /Print. Other categories (zoom, language, user, export)
// describe circumstances a raster has no notion of and are not applied.
void TOptionalContent::ApplyPrintUsage(TPDFDictionary& configuration) {
  const auto* applications = PDFCast<TPDFArray>(configuration.Get("AS", true));
  if (applications == nullptr) {
    return;
  }
  const int32_t count = std::min(applications->Count(), kMaxGroups);
  for (int32_t i = 0; i < count; ++i) {
    const auto* application = PDFCast<TPDFDictionary>(ResolveReference(applications->ItemAt(i)));
    if (application == nullptr || NameEntry(*application, "Event") != "Print") {
      continue;
    }
    const auto* categories = PDFCast<TPDFArray>(application->Get("Category", true));
    bool print = false;
    const int32_t categoryCount = categories == nullptr ? 0 : std::min(categories->Count(), 64);
    for (int32_t j = 0; j < categoryCount && !print; ++j) {
      const auto* name = PDFCast<TPDFName>(ResolveReference(categories->ItemAt(j)));
      print = name != nullptr && name->Value() == "Print";
    }
    if (!print) {
      continue;
    }
    const auto* groups = PDFCast<TPDFArray>(application->Get("OCGs", true));
    const int32_t groupCount = groups == nullptr ? 0 : std::min(groups->Count(), kMaxGroups);
    for (int32_t j = 0; j < groupCount; ++j) {
      const auto* reference = PDFCast<TPDFIndRef>(groups->ItemAt(j));
      if (reference == nullptr) {
        continue;
      }
      bool found = false;
      const bool on = UsageState(reference->Resolve(), "Print", "PrintState", found);
      if (found) {
        states_[reference->ReferencedNumber()] = on;
      }
    }
  }
}

bool TOptionalContent::IsVisible(TPDFObject* marker) const {
  auto* dictionary = PDFCast<TPDFDictionary>(ResolveReference(marker));
  if (dictionary == nullptr) {
    return true;
  }
  if (dictionary->TypeName() == "OCMD") {
    return MembershipVisible(*dictionary);
  }
  return GroupVisible(dictionary);
}

bool TOptionalContent::GroupVisible(TPDFObject* group) const {
  group = ResolveReference(group);
  if (group == nullptr) {
    return true;
  }
  if (group->Indirect()) {
    if (const auto found = states_.find(group->ObjectNumber()); found != states_.end()) {
      return found->second;
    }
  }
  bool stated = false;
  return UsageState(group, "View", "ViewState", stated);
}

bool TOptionalContent::MembershipVisible(const TPDFDictionary& membership) const {
  // A visibility expression, when there is one that can be read, decides alone.
  if (TPDFObject* expression = membership.Get("VE", true);
      PDFCast<TPDFArray>(expression) != nullptr) {
    int32_t operands = 0;
    return ExpressionVisible(expression, 0, operands);
  }
  TPDFObject* members = membership.Get("OCGs", true);
  std::vector<TPDFObject*> groups;
  if (PDFCast<TPDFDictionary>(members) != nullptr) {
    groups.push_back(members);
  } else if (const auto* array = PDFCast<TPDFArray>(members)) {
    const int32_t count = std::min(array->Count(), kMaxGroups);
    for (int32_t i = 0; i < count; ++i) {
      TPDFObject* item = ResolveReference(array->ItemAt(i));
      if (PDFCast<TPDFDictionary>(item) != nullptr) {
        groups.push_back(item);
      }
    }
  }
  // No group to consult: the membership does not hide anything.
  if (groups.empty()) {
    return true;
  }
  const ByteString policy = NameEntry(membership, "P");
  const bool wantOn = policy != "AnyOff" && policy != "AllOff";
  const bool all = policy == "AllOn" || policy == "AllOff";
  for (TPDFObject* group : groups) {
    const bool matches = GroupVisible(group) == wantOn;
    if (all && !matches) {
      return false;
    }
    if (!all && matches) {
      return true;
    }
  }
  return all;
}

// [/And e1 e2 ...], [/Or e1 e2 ...] or [/Not e]; an operand is a group or another expression.
// An expression that cannot be read, or lies past the depth and operand limits, counts as
// visible.
bool TOptionalContent::ExpressionVisible(TPDFObject* expression, int32_t depth,
                                         int32_t& operands) const {
  if (++operands > kMaxExpressionOperands || depth > kMaxExpressionDepth) {
    return true;
  }
  TPDFObject* object = ResolveReference(expression);
  if (PDFCast<TPDFDictionary>(object) != nullptr) {
    return GroupVisible(object);
  }
  const auto* array = PDFCast<TPDFArray>(object);
  const auto* op = array == nullptr ? nullptr : PDFCast<TPDFName>(array->ItemAt(0));
  if (op == nullptr || array->Count() < 2) {
    return true;
  }
  if (op->Value() == "Not") {
    return !ExpressionVisible(array->ItemAt(1), depth + 1, operands);
  }
  const bool isAnd = op->Value() == "And";
  if (!isAnd && op->Value() != "Or") {
    return true;
  }
  for (int32_t i = 1; i < array->Count(); ++i) {
    const bool visible = ExpressionVisible(array->ItemAt(i), depth + 1, operands);
    if (isAnd != visible) {
      return visible;  // false decides an /And, true an /Or
    }
    if (operands > kMaxExpressionOperands) {
      break;
    }
  }
  return isAnd;
}
