// Optional content as the document prints it: the catalog's default configuration, the print
// usage it applies, membership dictionaries, and the places content is marked optional (marked
// content, form and image XObjects, annotations). Judged on rendered pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine.h"
#include "TinctorClassifier.h"
#include "support/PdfBuilder.h"

namespace {

// A 200 x 200 point page (object 3, content 4) in a catalog with `ocProperties` (none when
// empty); the `extra` objects follow as 5 0 R, 6 0 R, ...
std::string OptionalDocument(const std::string& ocProperties, const std::string& content,
                             const std::string& resources, const std::vector<std::string>& extra,
                             const std::string& pageEntries = "") {
  TPdfBuilder pdf;
  pdf.Add("<< /Type /Catalog /Pages 2 0 R " +
          (ocProperties.empty() ? std::string() : "/OCProperties " + ocProperties) + " >>");
  pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << " + resources +
          " >> /Contents 4 0 R " + pageEntries + " >>");
  pdf.Add(Stream("", content));
  for (const std::string& body : extra) {
    pdf.Add(body);
  }
  return pdf.Build("/Root 1 0 R");
}

std::string Verdict(const std::string& pdf) {
  TEngine engine;
  EXPECT_EQ(engine.OpenDocumentStream(pdf), TOpenResult::Succeeded);
  return SampledRasterIsGrey(engine.RasterizePage(72, 1), 128) ? "bw/gray" : "color";
}

const std::string kGroup = "<< /Type /OCG /Name (layer) >>";
const std::string kRedInGroup =
    "0.5 g 0 0 200 200 re f /OC /oc1 BDC 1 0 0 rg 50 50 100 100 re f EMC";

// A group with its own usage entries.
std::string GroupWithUsage(const std::string& usage) {
  return "<< /Type /OCG /Name (layer) /Usage << " + usage + " >> >>";
}

TEST(OptionalContent, DefaultConfigurationDecidesWhatPrints) {
  const struct {
    const char* what;
    std::string properties;  // empty: no /OCProperties
    std::string group;
    const char* verdict;
  } cases[] = {
      {"no configuration", "", kGroup, "color"},
      {"listed, base state on", "<< /OCGs [5 0 R] /D << >> >>", kGroup, "color"},
      {"switched off", "<< /OCGs [5 0 R] /D << /OFF [5 0 R] >> >>", kGroup, "bw/gray"},
      {"base state off", "<< /OCGs [5 0 R] /D << /BaseState /OFF >> >>", kGroup, "bw/gray"},
      {"base state off, listed on", "<< /OCGs [5 0 R] /D << /BaseState /OFF /ON [5 0 R] >> >>",
       kGroup, "color"},
      {"base state unchanged", "<< /OCGs [5 0 R] /D << /BaseState /Unchanged >> >>", kGroup,
       "color"},
      {"the off list comes last", "<< /OCGs [5 0 R] /D << /ON [5 0 R] /OFF [5 0 R] >> >>", kGroup,
       "bw/gray"},
      {"a configuration given by reference", "<< /OCGs 6 0 R /D 7 0 R >>", kGroup, "bw/gray"},
      {"base state off over lists given by reference", "<< /OCGs 6 0 R /D << /BaseState /OFF >> >>",
       kGroup, "bw/gray"},
      {"a single group as the on list", "<< /OCGs [5 0 R] /D << /BaseState /OFF /ON 5 0 R >> >>",
       kGroup, "color"},
      // The group's own view usage decides only for groups the document does not configure.
      {"unconfigured, view usage off", "", GroupWithUsage("/View << /ViewState /OFF >>"),
       "bw/gray"},
      {"unconfigured, view usage on", "", GroupWithUsage("/View << /ViewState /ON >>"), "color"},
      {"configured on, view usage off", "<< /OCGs [5 0 R] /D << >> >>",
       GroupWithUsage("/View << /ViewState /OFF >>"), "color"},
      // Usage applications of the print event apply the print usage of the groups they name.
      {"print usage off",
       "<< /OCGs [5 0 R] /D << /AS [<< /Event /Print /Category [/Print] /OCGs [5 0 R] >>] >> >>",
       GroupWithUsage("/Print << /PrintState /OFF >>"), "bw/gray"},
      {"print usage on over a switched-off group",
       "<< /OCGs [5 0 R] /D << /OFF [5 0 R] /AS [<< /Event /Print /Category [/View /Print] "
       "/OCGs [5 0 R] >>] >> >>",
       GroupWithUsage("/Print << /PrintState /ON >> /View << /ViewState /OFF >>"), "color"},
      {"view event only",
       "<< /OCGs [5 0 R] /D << /AS [<< /Event /View /Category [/Print] /OCGs [5 0 R] >>] >> >>",
       GroupWithUsage("/Print << /PrintState /OFF >>"), "color"},
      {"print event of another category",
       "<< /OCGs [5 0 R] /D << /AS [<< /Event /Print /Category [/Zoom] /OCGs [5 0 R] >>] >> >>",
       GroupWithUsage("/Print << /PrintState /OFF >>"), "color"},
      {"print event, group without print usage",
       "<< /OCGs [5 0 R] /D << /OFF [5 0 R] /AS [<< /Event /Print /Category [/Print] "
       "/OCGs [5 0 R] >>] >> >>",
       kGroup, "bw/gray"},
  };
  for (const auto& c : cases) {
    const std::string pdf =
        OptionalDocument(c.properties, kRedInGroup, "/Properties << /oc1 5 0 R >>",
                         {c.group, "[5 0 R]", "<< /OFF [5 0 R] >>"});
    EXPECT_EQ(Verdict(pdf), c.verdict) << c.what;
  }
}

TEST(OptionalContent, MembershipDictionaries) {
  // Group 5 is off, group 6 on; the membership dictionary is object 7.
  const std::string properties = "<< /OCGs [5 0 R 6 0 R] /D << /OFF [5 0 R] >> >>";
  const struct {
    std::string membership;
    const char* verdict;
  } cases[] = {
      {"/OCGs 5 0 R /P /AllOn", "bw/gray"},
      {"/OCGs 5 0 R", "bw/gray"},  // AnyOn by default
      {"/OCGs 6 0 R", "color"},
      {"/OCGs [5 0 R 6 0 R] /P /AllOn", "bw/gray"},
      {"/OCGs [5 0 R 6 0 R] /P /AnyOn", "color"},
      {"/OCGs [5 0 R 6 0 R] /P /AnyOff", "color"},
      {"/OCGs [6 0 R] /P /AnyOff", "bw/gray"},
      {"/OCGs [5 0 R 6 0 R] /P /AllOff", "bw/gray"},
      {"/OCGs [5 0 R] /P /AllOff", "color"},
      {"/OCGs [null 5 0 R]", "bw/gray"},  // null members are left out
      {"/OCGs []", "color"},              // nothing to consult hides nothing
      {"", "color"},
      // A visibility expression decides alone.
      {"/VE [/Not 5 0 R] /OCGs 5 0 R", "color"},
      {"/VE [/And 5 0 R 6 0 R]", "bw/gray"},
      {"/VE [/Or 5 0 R 6 0 R]", "color"},
      {"/VE [/And 6 0 R [/Not [/Or 5 0 R [/Not 6 0 R]]]]", "color"},
      {"/VE [/And 6 0 R [/Not [/Or 6 0 R 5 0 R]]]", "bw/gray"},
      {"/VE [/Xor 5 0 R]", "color"},  // unknown operators hide nothing
      {"/VE [/Not]", "color"},
  };
  for (const auto& c : cases) {
    const std::string pdf =
        OptionalDocument(properties, kRedInGroup, "/Properties << /oc1 7 0 R >>",
                         {kGroup, kGroup, "<< /Type /OCMD " + c.membership + " >>"});
    EXPECT_EQ(Verdict(pdf), c.verdict) << c.membership;
  }
}

TEST(OptionalContent, MarkedXObjectsAndAnnotations) {
  const std::string off = "<< /OCGs [5 0 R 6 0 R] /D << /OFF [5 0 R] >> >>";
  const std::string redForm = "/Subtype /Form /BBox [0 0 200 200]";
  const std::string redImage =
      "/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8";
  const std::string red("\xFF\x00\x00", 3);
  const struct {
    const char* what;
    std::string content;
    std::string resources;
    std::string xobject;  // object 7
    std::string page;
    const char* verdict;
  } cases[] = {
      {"form in a hidden group", "/Fm Do", "/XObject << /Fm 7 0 R >>",
       Stream(redForm + " /OC 5 0 R", "1 0 0 rg 0 0 200 200 re f"), "", "bw/gray"},
      {"form in a shown group", "/Fm Do", "/XObject << /Fm 7 0 R >>",
       Stream(redForm + " /OC 6 0 R", "1 0 0 rg 0 0 200 200 re f"), "", "color"},
      {"form under a hiding membership", "/Fm Do", "/XObject << /Fm 7 0 R >>",
       Stream(redForm + " /OC << /Type /OCMD /OCGs [5 0 R 6 0 R] /P /AllOn >>",
              "1 0 0 rg 0 0 200 200 re f"),
       "", "bw/gray"},
      {"image in a hidden group", "q 200 0 0 200 0 0 cm /Im Do Q", "/XObject << /Im 7 0 R >>",
       Stream(redImage + " /OC 5 0 R", red), "", "bw/gray"},
      {"image in a shown group", "q 200 0 0 200 0 0 cm /Im Do Q", "/XObject << /Im 7 0 R >>",
       Stream(redImage + " /OC 6 0 R", red), "", "color"},
      {"annotation in a hidden group", "", "",
       Stream("/BBox [0 0 10 10]", "1 0 0 rg 0 0 10 10 re f"),
       "/Annots [<< /Rect [0 0 200 200] /OC 5 0 R /AP << /N 7 0 R >> >>]", "bw/gray"},
      {"annotation in a shown group", "", "",
       Stream("/BBox [0 0 10 10]", "1 0 0 rg 0 0 10 10 re f"),
       "/Annots [<< /Rect [0 0 200 200] /OC 6 0 R /AP << /N 7 0 R >> >>]", "color"},
      // Marked content inside hidden marked content stays hidden.
      {"a shown group inside a hidden one",
       "/OC /off BDC /OC /on BDC 1 0 0 rg 0 0 200 200 re f EMC EMC",
       "/Properties << /off 5 0 R /on 6 0 R >>", "<< >>", "", "bw/gray"},
      {"after the hidden group ends", "/OC /off BDC EMC 1 0 0 rg 0 0 200 200 re f",
       "/Properties << /off 5 0 R >>", "<< >>", "", "color"},
  };
  for (const auto& c : cases) {
    const std::string pdf =
        OptionalDocument(off, c.content, c.resources, {kGroup, kGroup, c.xobject}, c.page);
    EXPECT_EQ(Verdict(pdf), c.verdict) << c.what;
  }
}

TEST(OptionalContent, HostileConfigurationsEndInBoundedTime) {
  // Deep and self-referring visibility expressions, membership dictionaries that name
  // themselves, and lists of many entries: each renders and decides.
  std::vector<std::string> chain;  // objects 8, 9, ...: each the negation of the next
  for (int i = 0; i < 500; ++i) {
    chain.push_back("[/Not " + std::to_string(9 + i) + " 0 R]");
  }
  chain.push_back("5 0 R");
  std::string wide = "[/Or";
  for (int i = 0; i < 100000; ++i) {
    wide += " 8 0 R";
  }
  wide += "]";
  std::string manyGroups = "[";
  for (int i = 0; i < 200000; ++i) {
    manyGroups += "5 0 R ";
  }
  manyGroups += "]";
  const std::string off = "<< /OCGs [5 0 R] /D << /OFF [5 0 R] >> >>";
  const struct {
    const char* what;
    std::string properties;
    std::string membership;          // object 7
    std::vector<std::string> extra;  // objects 8, ...
  } cases[] = {
      {"deep expression", off, "<< /Type /OCMD /VE 8 0 R >>", chain},
      {"expression that contains itself",
       off,
       "<< /Type /OCMD /VE 8 0 R >>",
       {"[/And 5 0 R 8 0 R]"}},
      {"expressions shared many times over",
       "<< /D << >> >>",
       "<< /Type /OCMD /VE [/And 8 0 R 8 0 R 8 0 R] >>",
       {wide}},
      {"membership that names itself",
       "<< /D << /OFF [7 0 R] >> >>",
       "<< /Type /OCMD /OCGs [7 0 R 7 0 R] /VE 7 0 R >>",
       {}},
      {"huge lists",
       "<< /OCGs " + manyGroups + " /D << /ON " + manyGroups +
           " /AS [<< /Event /Print /Category [/Print] /OCGs " + manyGroups + " >>] >> >>",
       "<< /Type /OCMD /OCGs " + manyGroups + " /P /AllOn >>",
       {}},
      {"configuration of the wrong kinds",
       "<< /OCGs 5 /D [/OFF] >>",
       "<< /Type /OCMD /OCGs 3 >>",
       {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> objects{kGroup, kGroup, c.membership};
    objects.insert(objects.end(), c.extra.begin(), c.extra.end());
    const std::string verdict = Verdict(
        OptionalDocument(c.properties, kRedInGroup, "/Properties << /oc1 7 0 R >>", objects));
    EXPECT_TRUE(verdict == "color" || verdict == "bw/gray") << c.what;
  }
}

}  // namespace
