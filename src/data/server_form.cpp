/*
 * Turns a statement's declaration into what the server needs to prepare it. The n-th "?" becomes
 * $n and takes the n-th type, so def.params must list its bindings in the order the placeholders
 * appear in the SQL.
 */
#include "data/server_form.h"

namespace tenvo {

// "?" placeholders become $1, $2 ... outside quoted literals and identifiers.
std::string numbered_placeholders(const char* sql) {
  std::string out;
  int number = 0;
  char quote = 0;
  for (const char* p = sql; *p != '\0'; ++p) {
    char c = *p;
    if (quote != 0) {
      // A doubled quote inside a literal closes it and reopens it at once, so 'it''s ?' keeps its
      // question mark.
      if (c == quote) quote = 0;
      out.push_back(c);
    } else if (c == '\'' || c == '"') {
      quote = c;
      out.push_back(c);
    } else if (c == '?') {
      out += "$" + std::to_string(++number);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

pg::ParamType param_type(const Binding& binding) {
  switch (binding.type) {
    case BindType::SmallInt:
      return pg::ParamType::SmallInt;
    case BindType::Integer:
      return pg::ParamType::Integer;
    case BindType::Float:
      return pg::ParamType::Integer;
    case BindType::Text:
      return pg::ParamType::FixedText;
    case BindType::TextList:
      return pg::ParamType::FixedTextList;
    case BindType::Date:
      return pg::ParamType::Date;
    case BindType::DateTime:
      return pg::ParamType::Timestamp;
  }
  // Reached only by a type that no case above names.
  return pg::ParamType::FixedText;
}

}  // namespace

std::vector<pg::ParamType> param_types(const StatementDef& def) {
  std::vector<pg::ParamType> types;
  for (const Binding& binding : def.params) types.push_back(param_type(binding));
  return types;
}

}  // namespace tenvo
