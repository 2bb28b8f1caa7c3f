// Where a dump's reports use their database (engine/where_used.h), read
// from the parsed document once the model is read, only when a run asks
// for it. Paths are relative to a report's Report element:
// Database/Tables/Table (@Alias, @Name, @ClassName, Command, ConnectionInfo
// and Fields/Field), Database/TableLinks/TableLink, and in DataDefinition
// the sort fields, groups, summaries, parameters and SQL expressions; the
// subreports' own in SubReports/Report, in the order the model holds them.
// Of ConnectionInfo only the driver, the database type, the server and the
// database are read: never @UserName, @Password or the logon properties. A
// dump holds no cross-tab or chart content: said so in notHeld.
#pragma once

#include <pugixml.hpp>

#include "engine/model/report_model.h"

namespace oskaran::dump {

void AddDumpWhereUsed(pugi::xml_node reportElement, model::Report& report);

}  // namespace oskaran::dump
