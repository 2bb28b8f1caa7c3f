// Where-used over real runs: the uses that both readers give of the same
// reports, the expected uses of reports of each kind, and no credential in
// any output.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../engine/rpt/report_builder.h"
#include "engine/files/file_engine.h"
#include "files.h"
#include "in_process_run.h"
#include "audit/where_used_uses.h"
#include "platform/system.h"
#include "shared_files.h"
#include "temp_dir.h"

namespace oskaran::testing {
namespace {

namespace fs = std::filesystem;
using namespace rpt_build;

// alias.column, use, context, chain: upper-cased names, as the readers may
// spell a column differently.
using Use = std::tuple<std::string, std::string, std::string, std::string>;

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Report name ("" for the main one) -> its uses.
std::map<std::string, std::multiset<Use>> UsesOf(const model::Report& main) {
  std::map<std::string, std::multiset<Use>> out;
  const auto add = [&](const model::Report& r, const engine::WhereUsed* mainUsed) {
    EXPECT_NE(r.whereUsed, nullptr) << r.name;
    if (!r.whereUsed) return;
    for (const audit::ColumnUse& u : audit::UsesOf(*r.whereUsed, mainUsed))
      if (u.use != "unused") out[r.name].insert({Upper(u.alias + "." + u.column), u.use, u.context, u.chain});
  };
  add(main, nullptr);
  for (const model::Report& sub : main.subreports) add(sub, main.whereUsed.get());
  return out;
}

std::shared_ptr<const model::Report> Load(const fs::path& path, bool native) {
  platform::System system;
  return files::LoadReport(system, path.string(), native, /*whereUsed=*/true);
}

// What a dump can hold, and the native reader reads alike: condition
// formulas aside (a dump has no area conditions), and summaries (a dump
// lists none that only formulas use).
bool BothHold(const Use& use) {
  static const std::set<std::string> kinds = {"placed", "formula", "formula not used", "record selection",
                                              "group selection", "table link", "sort"};
  return kinds.count(std::get<1>(use)) && std::get<2>(use).rfind("condition of ", 0) != 0;
}

TEST(WhereUsedReaders, BothReadersGiveTheSameUsesOfTheBoyumPairs) {
  OSKARAN_REQUIRE_SHARED_CORPUS();
  int pairs = 0;
  for (const auto& entry : fs::directory_iterator(SharedCorpus() / "boyum")) {
    if (entry.path().extension() != ".rpt") continue;
    fs::path dump = entry.path();
    dump.replace_extension(".xml");
    if (!fs::exists(dump)) continue;
    ++pairs;
    const auto native = UsesOf(*Load(entry.path(), true));
    const auto dumped = UsesOf(*Load(dump, false));
    ASSERT_EQ(native.size(), dumped.size()) << entry.path();
    for (const auto& [name, uses] : native) {
      // Without the chains: a chain is the first path met, and the two
      // readers keep named formulas in different orders (the file's, the
      // dump's by name).
      // A chart or cross-tab, which a dump does not hold, may be what uses
      // a formula: whether it is used is then the file's alone.
      bool charted = false;
      for (const Use& u : uses) charted = charted || std::get<1>(u) == "chart" || std::get<1>(u) == "cross-tab";
      const auto kept = [&](const Use& u) -> Use {
        const std::string use = charted && std::get<1>(u) == "formula not used" ? "formula" : std::get<1>(u);
        return {std::get<0>(u), use, std::get<2>(u), ""};
      };
      std::set<Use> a, b;
      for (const Use& u : uses)
        if (BothHold(u)) a.insert(kept(u));
      for (const Use& u : dumped.at(name))
        if (BothHold(u)) b.insert(kept(u));
      EXPECT_EQ(a, b) << entry.path() << " / " << name;
      EXPECT_FALSE(a.empty()) << entry.path() << " / " << name;
    }
  }
  EXPECT_EQ(pairs, 6);
}

const std::string kArrow = " \xE2\x86\x92 ";

// A few reports of each kind, and uses each must give.
TEST(WhereUsedReaders, ReportsOfEachKindGiveTheirExpectedUses) {
  OSKARAN_REQUIRE_SHARED_CORPUS();
  struct Case {
    fs::path file;
    bool native;
    std::string report;
    Use use;
  };
  const fs::path boyum = SharedCorpus() / "boyum";
  const fs::path examples = fs::path(OSKARAN_SOURCE_DIR) / "examples";
  const fs::path parking = SharedCorpus() / "rpt-samples" / "parking";
  const std::vector<Case> cases = {
      // joins of SQL commands, both readings
      {boyum / "AccountBalance.rpt", true, "",
       {"LINES.SHORTNAME", "table link", "{Lines.ShortName} = {BusinessPartner.CardCode} (inner)", ""}},
      {boyum / "AccountBalance.xml", false, "",
       {"BUSINESSPARTNER.CARDCODE", "table link", "{Lines.ShortName} = {BusinessPartner.CardCode} (inner)", ""}},
      // a formula's columns with its chain, and a formula nothing uses
      {boyum / "AccountBalance.rpt", true, "",
       {"BUSINESSPARTNER.ADDRESS", "formula", "Address", "{@Address}" + kArrow + "{BusinessPartner.Address}"}},
      {boyum / "AccountBalance.rpt", true, "",
       {"COMPANYINFO.FAX", "formula not used", "CompanyInfo_Fax", "{@CompanyInfo_Fax}" + kArrow + "{CompanyInfo.Fax}"}},
      // a cross-tab's row, column and summarized fields, a chart's
      {parking / "crosstab_base.rpt", true, "", {"ORDERS.STATE", "cross-tab", "column", ""}},
      {parking / "crosstab_base.rpt", true, "", {"ORDERS.PARTNER_ID", "cross-tab", "row", ""}},
      {parking / "crosstab_base.rpt", true, "", {"ORDERS.TOTAL", "cross-tab", "summarized", ""}},
      {parking / "chart_grantt.rpt", true, "", {"ORDERS.ARRIVAL_DATE", "chart", "summarized", ""}},
      // summaries that only a formula uses, natively (a dump lists none)
      {boyum / "BOM.rpt", true, "", {"LINES.TOTAL", "summary", "Sum ({Lines.Total}) (report)", ""}},
      // a grouped, sorted report with a group summary
      {SharedCorpus() / "rpt-samples" / "synthetic" / "nested_group3.rpt", true, "",
       {"PROBE_NESTED_GROUP3.TEAM", "group", "group 2 (ascending)", ""}},
      {SharedCorpus() / "rpt-samples" / "synthetic" / "nested_group3.rpt", true, "",
       {"PROBE_NESTED_GROUP3.ID", "sort", "ascending", ""}},
      {SharedCorpus() / "rpt-samples" / "synthetic" / "nested_group3.rpt", true, "",
       {"PROBE_NESTED_GROUP3.SALE_AMOUNT", "summary", "Sum ({probe_nested_group3.sale_amount}) (group)", ""}},
      // a record sort, both readings
      {boyum / "AccountBalance.rpt", true, "", {"LINES.REFDATE", "sort", "ascending", ""}},
      {boyum / "AccountBalance.xml", false, "", {"LINES.REFDATE", "sort", "ascending", ""}},
      // a group, a group selection and a condition
      {examples / "Unplaced.xml", false, "", {"COMMANDES.VENDEUR", "group", "group 1", ""}},
      {examples / "Unplaced.xml", false, "", {"COMMANDES.REMISE", "group selection", "", ""}},
      {examples / "Unplaced.xml", false, "", {"COMMANDES.RETARD", "formula", "condition of Montant1", ""}},
      // subreport links, both readings
      {examples / "TwoSubreports.xml", false, "Ventes par agence",
       {"AGENCES.CODE", "subreport link", "{?Pm-Agences.Code}", ""}},
      {examples / "Livraisons.rpt", true, "Clients livr\xC3\xA9s", {"LIVRAISONS.CLIENT", "subreport link", "", ""}},
      // placed fields and an unused formula, natively
      {examples / "Livraisons.rpt", true, "", {"LIVRAISONS.MONTANT", "placed", "Montant1", ""}},
      {examples / "Livraisons.rpt", true, "",
       {"LIVRAISONS.DATE", "formula not used", "D\xC3\xA9lai", "{@D\xC3\xA9lai}" + kArrow + "{LIVRAISONS.DATE}"}},
  };
  for (const Case& c : cases) {
    const auto uses = UsesOf(*Load(c.file, c.native));
    ASSERT_TRUE(uses.count(c.report)) << c.file << " has no report " << c.report;
    EXPECT_EQ(uses.at(c.report).count(c.use), 1u)
        << c.file << " / " << c.report << ": " << std::get<0>(c.use) << " " << std::get<1>(c.use) << " "
        << std::get<2>(c.use);
  }
  // The tables of an SQL command, with their connection and no secret.
  const auto report = Load(boyum / "AccountBalance.rpt", true);
  ASSERT_FALSE(report->whereUsed->tables.empty());
  const engine::WhereUsedTable& t = report->whereUsed->tables.front();
  EXPECT_EQ(t.kind, "SQL command");
  EXPECT_EQ(t.name, "Command");
  EXPECT_NE(t.command.find("SELECT"), std::string::npos) << t.command;
  EXPECT_EQ(t.database, "PHJ");
  // Its running total, with the formula it sums, read natively as the
  // dump gives it.
  ASSERT_EQ(report->whereUsed->runningTotals.size(), 1u);
  EXPECT_EQ(report->whereUsed->runningTotals[0].name, "RTotal0");
  EXPECT_EQ(report->whereUsed->runningTotals[0].summarized, "{@Line_Sum}");
  EXPECT_EQ(report->whereUsed->runningTotals[0].reset, "");
}

// Versions 7 and 8: the tables of Database (TLV) (alias, name, qualified
// name, the columns as stored) and the uses read from plain Contents, a
// linked subreport's parameter among them. Rows: location|name|alias|
// column|use|context|chain, as the outputs list them; "unused" left out
// where marked.
TEST(WhereUsedReaders, OldLayoutReportsGiveTheirTablesAndUses) {
  OSKARAN_REQUIRE_SHARED_CORPUS();
  struct Case {
    std::string file;
    std::string report;
    bool unused;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"v8-glgapr-1.-Full-report.rpt", "", true,  // a table without its own name
       {"tb_nilai||tb_nilai|tahun|placed|Field4|", "tb_nilai||tb_nilai|semester|placed|Field5|",
        "tb_nilai||tb_nilai|kode_matakuliah|placed|Field6|", "tb_nilai||tb_nilai|matakuliah|placed|Field7|",
        "tb_nilai||tb_nilai|sks|placed|Field8|", "tb_nilai||tb_nilai|grade|placed|Field9|"}},
      {"v8-apress-CrossTab.rpt", "", true,
       {"Source|Source|Source|Descr|cross-tab|column|", "Product|Product|Product|Descr|cross-tab|row|",
        "Requester|Requester|Requester|ID|cross-tab|summarized|", "Requester|Requester|Requester|SourceID|unused||",
        "Requester|Requester|Requester|ProductID|unused||", "Requester|Requester|Requester|Zip|unused||",
        "Requester|Requester|Requester|State|unused||", "Requester|Requester|Requester|City|unused||",
        "Requester|Requester|Requester|Address2|unused||", "Requester|Requester|Requester|Address1|unused||",
        "Requester|Requester|Requester|FirstName|unused||", "Requester|Requester|Requester|LastName|unused||",
        "Requester|Requester|Requester|Salutation|unused||", "Product|Product|Product|ID|unused||",
        "Source|Source|Source|ID|unused||"}},
      {"v8-itnopadol-BC_CashReceipt_Vat.rpt", "Credit1", false,
       {"BCNP.dbo.v_BC_RPT_BCReceipt|v_BC_RPT_BCReceipt|v_BC_RPT_BCReceipt|docno|record selection||",
        "BCNP.dbo.v_BC_RPT_BCReceipt|v_BC_RPT_BCReceipt|v_BC_RPT_BCReceipt|sumcreditamount|formula|condition of |",
        "BCNP.dbo.v_BC_RPT_BCReceipt|v_BC_RPT_BCReceipt|v_BC_RPT_BCReceipt|refnorecmoney|group|group 1 (ascending)|",
        "BCNP.dbo.v_BC_RPT_BCReceipt|v_BC_RPT_BCReceipt|v_BC_RPT_BCReceipt|docno|subreport link|"
        "{?Pm-v_BC_RPT_BCReceipt.docno}|",
        "BCNP.dbo.v_BC_RPT_BCReceipt|v_BC_RPT_BCReceipt|v_BC_RPT_BCReceipt|docno|parameter|"
        "{?Pm-v_BC_RPT_BCReceipt.docno}|",
        "BCNP.dbo.v_BC_RPT_BCReceipt|v_BC_RPT_BCReceipt|v_BC_RPT_BCReceipt|paymenttype|formula|Credit|"
        "{@Credit}" + kArrow + "{v_BC_RPT_BCReceipt.paymenttype}",
        "BCNP.dbo.v_BC_RPT_BCReceipt|v_BC_RPT_BCReceipt|v_BC_RPT_BCReceipt|refnorecmoney|formula|Credit|"
        "{@Credit}" + kArrow + "{v_BC_RPT_BCReceipt.refnorecmoney}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " / " + c.report);
    const auto main = Load(SharedCorpus() / "wider" / "legacy" / c.file, true);
    const model::Report* report = main.get();
    for (const model::Report& sub : main->subreports)
      if (sub.name == c.report) report = &sub;
    ASSERT_EQ(report->name, c.report);
    ASSERT_NE(report->whereUsed, nullptr);
    const engine::WhereUsed* mainUsed = report == main.get() ? nullptr : main->whereUsed.get();
    std::vector<std::string> rows;
    for (const audit::ColumnUse& u : audit::UsesOf(*report->whereUsed, mainUsed)) {
      if (u.use == "unused" && !c.unused) continue;
      const audit::ColumnUse listed = audit::AsListed(u, mainUsed);
      ASSERT_NE(listed.table, nullptr) << listed.alias << "." << listed.column;
      rows.push_back(listed.table->location + "|" + listed.table->name + "|" + listed.alias + "|" + listed.column +
                     "|" + listed.use + "|" + listed.context + "|" + listed.chain);
    }
    EXPECT_EQ(rows, c.rows);
  }
}

// --- Credentials -----------------------------------------------------------

constexpr const char* kSecret = "Pl4nted-Secret";
constexpr const char* kUser = "planted-user";

std::string DumpWithSecrets() {
  return std::string(R"xml(<?xml version="1.0" encoding="utf-8"?>
<Report Name="" FileName="Dumped.rpt">
  <Database><Tables>
    <Table Alias="Orders" ClassName="CrystalReports.Table" Name="Orders">
      <ConnectionInfo Database_DLL="crdb_ado.dll" QE_DatabaseName="Sales" QE_DatabaseType="OLE DB (ADO)"
        QE_ServerDescription="Provider=SQLOLEDB;Data Source=sqlhost;User ID=)xml") +
         kUser + ";Password=" + kSecret + R"xml(" UserName=")xml" + kUser + R"xml(" Password=")xml" + kSecret +
         R"xml(" />
      <Fields><Field FormulaForm="{Orders.Id}" Name="Id" Type="crFieldValueTypeInt32sField" Length="4" /></Fields>
    </Table>
  </Tables></Database>
  <DataDefinition><RecordSelectionFormula /><GroupSelectionFormula /><FormulaFieldDefinitions /></DataDefinition>
  <ReportDefinition><Areas><Area Kind="Detail" Name="DetailArea1"><Sections>
    <Section Kind="Detail" Name="DetailSection1"><ReportObjects>
      <FieldObject Name="Id1" Kind="FieldObject" DataSource="{Orders.Id}" />
    </ReportObjects></Section></Sections></Area></Areas></ReportDefinition>
</Report>
)xml";
}

Record Property(const std::string& key, const std::string& value) {
  const std::uint16_t schema = rpt::schema::kQESessionSession;
  return MakeRecord(rpt::session_record::kProperty, FieldWriter().U32(1).String(key).String(key).String("").bytes(),
                    {MakeRecord(0x000B, {},
                                {MakeRecord(0x000C, FieldWriter().U32(0).U16(8).String(value).bytes(), {}, schema)},
                                schema)},
                    schema);
}

// Orders (Id) under a connection whose description is a whole connection
// string, with the logon properties of a user and a password.
ReportDefinition NativeWithSecrets() {
  ReportDefinition d;
  d.contents.push_back(Root(""));
  d.contents.push_back(UsedField("Orders.Id", 101));
  Records session = Database("Orders", {{101, "Id"}});
  Record table = std::move(session.front().children.front());
  const std::string description =
      std::string("DRIVER={HDBODBC};SERVERNODE=hana:30015;UID=") + kUser + ";PWD=" + kSecret;
  Record connection = MakeRecord(
      rpt::session_record::kConnection,
      FieldWriter().U32(1).String("crdb_odbc.dll").String("ODBC (RDO)").String(description).bytes(),
      {Property("User ID", kUser), Property("Password", kSecret), Property("Connection String", description),
       Property("Database", "SBO"), std::move(table)},
      rpt::schema::kQESessionSession);
  session.front().children = {std::move(connection)};
  d.qeSession = std::move(session);
  return d;
}

TEST(WhereUsedCredentials, NoOutputHoldsAUserOrAPassword) {
  TempDir dir;
  const fs::path reports = dir.path() / "reports";
  fs::create_directory(reports);
  WriteFile((reports / "Dumped.rpt").string(), "a placeholder: the dump beside it is read");
  WriteFile((reports / "Dumped.xml").string(), DumpWithSecrets());
  WriteFileBytes((reports / "Native.rpt").string(), BuildReportFile(NativeWithSecrets()));
  const std::string json = dir / "run.json", csv = dir / "run.csv", sarif = dir / "run.sarif";
  const InProcessRun run =
      RunInProcess(reports, dir.path(), {}, {"/JSON:" + json, "/USED:" + csv, "/SARIF:" + sarif});
  ASSERT_EQ(run.status, 0) << run.console << run.errors;
  const std::string texts[] = {ReadFile(json), ReadFile(csv), ReadFile(sarif), run.log, run.console, run.errors};
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
    EXPECT_EQ(text.find(kUser), std::string::npos) << text;
  }
  // The connection is there all the same: its server and its database.
  const std::string rows = ReadFile(csv);
  EXPECT_NE(rows.find("Sales,,Orders,Orders,table,Id,Dumped.rpt,,placed,Id1,\r\n"), std::string::npos) << rows;
  EXPECT_NE(rows.find("SBO,Orders,Orders,Orders,table,Id,Native.rpt,,unused,,\r\n"), std::string::npos) << rows;
  EXPECT_NE(ReadFile(json).find("\"server\":\"hana:30015\""), std::string::npos);
  EXPECT_NE(ReadFile(json).find("\"server\":\"sqlhost\""), std::string::npos);
}

// The findings alone read nothing more: whereUsed comes with /USED: only,
// and then both outputs tell the same tables.
TEST(WhereUsedOutputs, TheJsonHoldsWhereUsedOnlyWhenTheRunReadsIt) {
  TempDir dir;
  const fs::path reports = dir.path() / "reports";
  fs::create_directory(reports);
  WriteFileBytes((reports / "Native.rpt").string(), BuildReportFile(NativeWithSecrets()));
  const std::string alone = dir / "alone.json", with = dir / "with.json", csv = dir / "run.csv";
  ASSERT_EQ(RunInProcess(reports, dir.path(), {}, {"/JSON:" + alone}).status, 0);
  ASSERT_EQ(RunInProcess(reports, dir.path(), {}, {"/JSON:" + with, "/USED:" + csv}).status, 0);
  EXPECT_EQ(ReadFile(alone).find("\"whereUsed\""), std::string::npos);
  EXPECT_NE(ReadFile(with).find("\"whereUsed\""), std::string::npos);
  EXPECT_NE(ReadFile(with).find("\"server\":\"hana:30015\""), std::string::npos);
}

}  // namespace
}  // namespace oskaran::testing
