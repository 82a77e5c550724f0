/*
 * Pins which documents propertylist::parse accepts and which it refuses. One XML document mixing
 * scalars, containers and data is compared with a whole Json object, so a missing or extra key
 * fails too. Malformed inputs, and one nested too deeply, must end in FormatError instead of a
 * partial value.
 */
#include <gtest/gtest.h>

#include "engine/failure.h"
#include "tools/kelto_property_list.h"

using namespace kelto;

TEST(PropertyList, XmlValuesBecomeJson) {
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- a comment -->
<dict>
  <key>CFBundleIdentifier</key><string>com.trycua.driver</string>
  <key>Count</key><integer>-12</integer>
  <key>Scale</key><real>1.5</real>
  <key>UI</key><true/>
  <key>Hidden</key><false/>
  <key>Empty</key><string/>
  <key>List</key><array><string>a &amp; b</string><dict/></array>
  <key>Data</key><data>
    AAEC
  </data>
</dict>
</plist>)";
    // The data element stays base64 text with its surrounding whitespace removed, not decoded
    // bytes. The entity in "a &amp; b" is resolved, and an empty string element still yields "".
    const Json value = propertylist::parse(xml);
    EXPECT_EQ(value, (Json{{"CFBundleIdentifier", "com.trycua.driver"},
                           {"Count", -12},
                           {"Scale", 1.5},
                           {"UI", true},
                           {"Hidden", false},
                           {"Empty", ""},
                           {"List", Json::array({"a & b", Json::object()})},
                           {"Data", "AAEC"}}));
}

TEST(PropertyList, AnythingElseIsAFormatError) {
    const QByteArray refused[] = {
        "bplist00\xd1\x01\x02",
        "",
        "<plist></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>a</string><string>b</string></dict></plist>",
        "<plist><integer>1.5</integer></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        "<plist><unknown/></plist>",
        "<plist><dict><key>a</key><string>b</string>",
        "<html><string>a</string></html>",
        "<plist><true>x</true></plist>",
        "<plist><string>a<b/></string></plist>",
    };
    for (const QByteArray& bytes : refused) {
        EXPECT_THROW(propertylist::parse(bytes), FormatError) << bytes.constData();
    }
    // The arrays are properly closed and the root is added below, so the depth of 100 is what has
    // to cause the refusal.
    QByteArray deep = "<plist>";
    for (int i = 0; i < 100; ++i) deep += "<array>";
    for (int i = 0; i < 100; ++i) deep += "</array>";
    EXPECT_THROW(propertylist::parse(deep + "</plist>"), FormatError);
}
