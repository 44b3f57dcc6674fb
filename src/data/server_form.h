// A statement's declaration as the server prepares it: the SQL with numbered placeholders and the type
// of each parameter.
#pragma once

#include <string>
#include <vector>

#include "data/statement_def.h"
#include "pg/result.h"

namespace tenvo {

// The SQL with its "?" placeholders numbered $1, $2 ... outside quoted literals and identifiers.
std::string numbered_placeholders(const char* sql);
// The server's type of each parameter, in order.
std::vector<pg::ParamType> param_types(const StatementDef& def);

}  // namespace tenvo
