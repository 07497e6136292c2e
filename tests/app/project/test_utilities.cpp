/*
 * Tests the MUtilities helpers: packing numbers into strings of one Windows-1252 character per
 * byte and back, splitting text, forwarding menu keys to the main window's menu bar, wrapping
 * registry settings, saving and restoring window geometry, printing the active window, fitting
 * text to a width and checking loaded forms. Tests swap in fakes through app::Globals() or a
 * scoped fake shell. Those that install an interface keep the pointer Install returns and put it
 * back at the end. Registry tests keep their storage in a temporary directory and set gRegSettings
 * back to null when done. Failures are checked by their runtime error number through ErrorOf.
 */
#include "AppErrorOf.h"
#include "AppErrors.h"
#include "AppGlobals.h"
#include "AppServicesTesting.h"
#include "CRegSettings.h"
#include "MUtilities.h"
#include "ProjectTestSupport.h"

#include "RecordingHandler.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>

using namespace MUtilities;

namespace {

// --- packed numbers -------------------------------------------------------

TEST(PackedNumbers, KnownEncodings) {
    // Each byte of the little-endian value becomes one char16_t, so int16 1 is the bytes 01 00.
    EXPECT_EQ(NumToBytes(int16_t(1)), std::u16string(u"\x0001\x0000", 2));
    // 258 is 0x0102, so its four little-endian bytes are 02 01 00 00.
    EXPECT_EQ(NumToBytes(int32_t(258)), std::u16string(u"\x0002\x0001\x0000\x0000", 4));
    // 1.0 as an IEEE double is 0x3FF0000000000000. Stored low byte first, only the last two bytes,
    // F0 and 3F, are non-zero, and both map to the same code points.
    EXPECT_EQ(NumToBytes(1.0), std::u16string(u"\0\0\0\0\0\0\u00F0\u003F", 8));
    // Byte 0x80 is the euro sign in Windows-1252, not U+0080 as in Latin-1.
    EXPECT_EQ(NumToBytes(1.0f), std::u16string(u"\0\0\u20AC\u003F", 4));
    // -1 is 0xFFFF, and byte 0xFF maps to U+00FF.
    EXPECT_EQ(NumToBytes(int16_t(-1)), std::u16string(u"\u00FF\u00FF", 2));
}

// The Variant's vt, not the C++ type, picks the width: I2 packs to two bytes and I4 to four, while
// R4 and R8 match the float and double overloads.
TEST(PackedNumbers, ChosenByTheValuesOwnType) {
    EXPECT_EQ(NumToBytes(com::Variant::I2(1)).size(), 2u);
    EXPECT_EQ(NumToBytes(com::Variant::I4(1)).size(), 4u);
    EXPECT_EQ(NumToBytes(com::Variant::R4(1)), NumToBytes(1.0f));
    EXPECT_EQ(NumToBytes(com::Variant::R8(1)), NumToBytes(1.0));
    // A one-byte unsigned, a currency and a string Variant are each refused with error 13 rather
    // than packed.
    com::Variant byteValue;
    byteValue.vt = VT_UI1;
    byteValue.bVal = 7;
    EXPECT_EQ(ErrorOf([&] { NumToBytes(byteValue); }), 13);
    EXPECT_EQ(ErrorOf([&] { NumToBytes(com::Variant::Cy(10000)); }), 13);
    EXPECT_EQ(ErrorOf([&] { NumToBytes(com::Variant::Str("1")); }), 13);
}

TEST(PackedNumbers, WrongLengthOrTypeIsTypeMismatch) {
    // The text length must equal the size of the requested type, so three characters for I4 or
    // four for R8 fail. Asking for BSTR or UI1 fails even with two characters.
    EXPECT_EQ(ErrorOf([] { BytesToNum(u"abc", VT_I4); }), 13);
    EXPECT_EQ(ErrorOf([] { BytesToNum(u"abcd", VT_R8); }), 13);
    EXPECT_EQ(ErrorOf([] { BytesToNum(u"ab", VT_BSTR); }), 13);
    EXPECT_EQ(ErrorOf([] { BytesToNum(u"ab", VT_UI1); }), 13);
    // A character outside the code page cannot stand for a byte.
    EXPECT_EQ(ErrorOf([] { BytesToNum(u"a\u4E00", VT_I2); }), 13);
}

TEST(PackedNumbers, RoundTripIsBitExact) {
    // The memcmp below compares bits rather than values, because NaN never equals itself and -0.0
    // compares equal to 0.0. 1e-310 is a subnormal double.
    const double doubles[] = {0.0, -0.0, 1.0, -2.5, 1e-310, std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(),
                              3.141592653589793};
    for (double d : doubles) {
        const com::Variant v = BytesToNum(NumToBytes(d), VT_R8);
        ASSERT_EQ(v.vt, VT_R8);
        EXPECT_EQ(std::memcmp(&v.dblVal, &d, sizeof d), 0) << d;
    }
    // 7.5e-40f is a subnormal float, and NaN again needs the bitwise check.
    const float floats[] = {1.0f, -0.0f, 7.5e-40f, 123456.789f, std::numeric_limits<float>::quiet_NaN()};
    for (float f : floats) {
        const com::Variant v = BytesToNum(NumToBytes(f), VT_R4);
        ASSERT_EQ(v.vt, VT_R4);
        EXPECT_EQ(std::memcmp(&v.fltVal, &f, sizeof f), 0) << f;
    }
    // INT32_MIN and INT32_MAX put set and clear sign bits in the top byte.
    for (int32_t i : {0, 1, -1, 258, INT32_MIN, INT32_MAX, int32_t(0x9D8D8F81u)}) {
        const com::Variant v = BytesToNum(NumToBytes(i), VT_I4);
        ASSERT_EQ(v.vt, VT_I4);
        EXPECT_EQ(v.lVal, i);
    }
    for (int b = 0; b < 256; ++b) {
        // Setting both bytes to b sends every byte value through the code page in each position.
        // For b = 0x80 the value is 0x8080, which is negative as int16.
        const int16_t i = int16_t(b | (b << 8));
        EXPECT_EQ(BytesToNum(NumToBytes(i), VT_I2).iVal, i) << b;
    }
}

TEST(PackedNumbers, EveryByteHasItsOwnCharacter) {
    // Collecting the 256 characters in a set proves no two bytes share one, so decoding back to a
    // byte is unambiguous.
    std::set<char16_t> seen;
    for (int b = 0; b < 256; ++b) {
        const char16_t c = Cp1252ToUnicode(uint8_t(b));
        EXPECT_EQ(Cp1252FromUnicode(c), b);
        seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 256u);
    // 0x80 to 0x9F is the range where Windows-1252 differs from Latin-1, while 0xA0 maps to
    // itself.
    EXPECT_EQ(Cp1252ToUnicode(0x80), u'\u20AC');
    EXPECT_EQ(Cp1252ToUnicode(0x9F), u'\u0178');
    EXPECT_EQ(Cp1252ToUnicode(0xA0), u'\u00A0');
    EXPECT_EQ(Cp1252FromUnicode(u'\u0080'), -1);  // Latin-1's reading of 0x80 is not in the code page
}

// --- key forwarding -------------------------------------------------------

TEST(SplitText, EmptyPartsKeptAndTheUpperIndexReturned) {
    // Split fills parts with views into text and returns the highest index. The helper therefore
    // checks that upper + 1 equals the count on every call.
    std::vector<std::string_view> parts;
    auto split = [&](std::string_view delimiter, std::string_view text) {
        const int16_t upper = MUtilities::Split(delimiter, text, parts);
        EXPECT_EQ(size_t(upper) + 1, parts.size()) << text;
        return std::vector<std::string>(parts.begin(), parts.end());
    };
    // A delimiter at either end, or two in a row, yields an empty part rather than a dropped one.
    EXPECT_EQ(split(",", "a,,b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(split(",", "a,"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(split(",", ",a"), (std::vector<std::string>{"", "a"}));
    EXPECT_EQ(split(",", "abc"), (std::vector<std::string>{"abc"}));
    EXPECT_EQ(split("\t", "x\ty"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(split("A", "bab"), (std::vector<std::string>{"bab"}));  // the search keeps letter case
    // Parts from an earlier call do not survive.
    EXPECT_EQ(split(",", "one"), (std::vector<std::string>{"one"}));
    // More parts than a 16-bit upper index can count: overflow, not a wrapped count.
    const std::string wide(40000, ',');
    // 40000 commas give 40001 parts, whose upper index of 40000 exceeds int16's 32767. Split
    // therefore throws error 6 instead of returning a wrapped index.
    try {
        MUtilities::Split(",", wide, parts);
        ADD_FAILURE() << "no error";
    } catch (const app::RuntimeError& e) {
        EXPECT_EQ(e.Number(), 6);
    }
}

TEST(KeyForwarding, UsedShortcutsAreSwallowedOthersPassThrough) {
    // ScopedFakeShell supplies the fake forms, menu bar and status texts that the functions under
    // test reach.
    app::ScopedFakeShell shell;
    shell.forms.main.bar.shortcuts.insert({79, 2});  // Ctrl+O
    int16_t key = 79, shift = 2;
    // A key and shift pair listed in the bar's shortcuts is consumed: MenuKeyDown zeroes both.
    MenuKeyDown(key, shift);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(shift, 0);
    EXPECT_EQ(shell.forms.creations, 1);  // the main window is made on first reference
    key = 65;
    shift = 0;
    // An unlisted key on release is passed to the bar's key-up and left unchanged for the caller.
    MenuKeyUp(key, shift);
    EXPECT_EQ(key, 65);
    EXPECT_EQ(shift, 0);
    ASSERT_EQ(shell.forms.main.bar.ups.size(), 1u);
    EXPECT_EQ(shell.forms.main.bar.ups[0], std::make_pair(int16_t(65), int16_t(0)));
}

TEST(KeyForwarding, NoMainWindowAndThrowingBarAreIgnored) {
    int16_t key = 13, shift = 1;
    // With no IForms installed, MenuKeyDown leaves the key and shift untouched. The saved pointer
    // is reinstalled at the end so later tests see the original.
    app::IForms* saved = app::Globals().Install<app::IForms>(nullptr);
    MenuKeyDown(key, shift);
    EXPECT_EQ(key, 13);
    EXPECT_EQ(shift, 1);

    // ThrowingBar makes KeyDown throw, which checks that MenuKeyDown catches the exception and
    // leaves key and shift as they were.
    struct ThrowingBar : app::FakeMenuBar {
        bool KeyDown(int16_t&, int16_t&) override { throw std::runtime_error("bar gone"); }
    };
    struct Forms : app::FakeForms {
        ThrowingBar bar;
        struct Main : app::FakeMainWindow {
            app::IMenuBar* b = nullptr;
            app::IMenuBar* MenuBar() override { return b; }
        } m;
        // The bar is wired into the main window on every call, so MenuBar returns it whenever
        // MenuKeyDown asks.
        app::IMainWindow* MainWindow(bool) override {
            m.b = &bar;
            return &m;
        }
    } forms;
    app::Globals().Install<app::IForms>(&forms);
    EXPECT_NO_THROW(MenuKeyDown(key, shift));
    EXPECT_EQ(key, 13);
    app::Globals().Install<app::IForms>(saved);
}

// --- registry wrappers and window positions -------------------------------

TEST(RegistryWrappers, DoNothingWithoutSettingsObject) {
    // UseScratchRegistry keeps the settings written here inside the temporary directory.
    testsupport::TempDir dir;
    testsupport::UseScratchRegistry(dir);
    // With no settings object, saving does nothing and reading returns an empty string, not the
    // given default.
    app::Globals().gRegSettings = nullptr;
    SaveRegSetting("Config", "AutoLoad", "True");
    EXPECT_EQ(GetRegSetting("Config", "AutoLoad", "False"), "");
    auto settings = std::make_shared<CRegSettings>();
    settings->SetAppName("WrapperTest");
    app::Globals().gRegSettings = settings;
    EXPECT_EQ(GetRegSetting("Config", "AutoLoad", "False"), "False");
    SaveRegSetting("Config", "AutoLoad", "True");
    EXPECT_EQ(GetRegSetting("Config", "AutoLoad", "False"), "True");
    // A value saved as empty reads back as missing, so the default is returned.
    SaveRegSetting("Config", "Empty", "");
    EXPECT_EQ(GetRegSetting("Config", "Empty", "dflt"), "dflt");
    DeleteRegSetting("Config", std::string("AutoLoad"));
    EXPECT_EQ(GetRegSetting("Config", "AutoLoad", "gone"), "gone");
    SaveRegSetting("Config", "A", "1");
    // DeleteRegSetting without a key removes every key in the section.
    DeleteRegSetting("Config");
    EXPECT_EQ(GetRegSetting("Config", "A", "none"), "none");
    app::Globals().gRegSettings = nullptr;
}

TEST(WindowPositions, RoundTripAndDefaults) {
    testsupport::App();
    testsupport::TempDir dir;
    testsupport::UseScratchRegistry(dir);
    auto settings = std::make_shared<CRegSettings>();
    settings->SetAppName("PositionTest");
    app::Globals().gRegSettings = settings;

    QWidget form;
    form.setObjectName("FMain");
    // With nothing saved, the form goes to the origin at full screen width. Its height is the
    // screen height less 28 pixels (420 units at 15 per pixel), so a 1080-pixel screen gives
    // (16200 - 420) / 15 = 1052.
    RestoreFormPosition(form);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(form.pos(), QPoint(0, 0));
    EXPECT_EQ(form.width(), screen.width());
    EXPECT_EQ(form.height(), (screen.height() * 15 - 420) / 15);

    form.move(30, 40);
    form.resize(300, 200);
    SaveFormPosition(form);
    // Geometry is stored at 15 units per pixel: left 30 becomes 450 and height 200 becomes 3000.
    EXPECT_EQ(settings->GetSetting("Window", "FMainLeft"), "450");
    EXPECT_EQ(settings->GetSetting("Window", "FMainHeight"), "3000");
    QWidget again;
    again.setObjectName("FMain");
    // The settings keys come from the object name, so a second widget named FMain gets the first
    // one's geometry back.
    RestoreFormPosition(again);
    EXPECT_EQ(again.pos(), QPoint(30, 40));
    EXPECT_EQ(again.size(), QSize(300, 200));
    app::Globals().gRegSettings = nullptr;
}

// --- printing the active window, fitting text, loaded forms ---------------

struct FakeScreenPrint : app::IScreenPrint {
    // capture is returned as the active window's image, and printed records the size of each image
    // sent to the page.
    QImage capture;
    std::vector<QSize> printed;
    bool fails = false;  // says why in its own box and prints nothing
    QImage CaptureActiveWindow() override { return capture; }
    bool PrintPictureToFitPage(const QImage& p) override {
        if (fails) {
            ui::MsgBox(QStringLiteral("no printer"), ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral("Print Error"));
            return false;
        }
        printed.push_back(p.size());
        return true;
    }
};

TEST(PrintForm, ClearsStatusPrintsAndReports) {
    app::ScopedFakeShell shell;
    ui::ScopedRecorder boxes;
    FakeScreenPrint print;
    print.capture = QImage(40, 30, QImage::Format_RGB32);
    app::IScreenPrint* saved = app::Globals().Install<app::IScreenPrint>(&print);
    // A good print first clears the status text, then reports success, and shows no message box.
    MENU_PrintForm();
    ASSERT_EQ(print.printed.size(), 1u);
    EXPECT_EQ(print.printed[0], QSize(40, 30));
    EXPECT_EQ(shell.status.texts, QStringList({"", "Screen Printed."}));
    EXPECT_TRUE(boxes.calls.empty());

    // Nothing to capture: the error box, no "printed" claim.
    print.capture = QImage();
    shell.status.texts.clear();
    // An empty capture makes MENU_PrintForm show its own critical box, titled with the routine's
    // name.
    MENU_PrintForm();
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].title, "modMenu::MENU_PrintForm");
    EXPECT_EQ(boxes.calls[0].icon, ui::Icon::Critical);
    EXPECT_FALSE(shell.status.texts.contains("Screen Printed."));

    // A print that fails has said why: that one box, no second, no "printed" claim.
    print.capture = QImage(40, 30, QImage::Format_RGB32);
    print.fails = true;
    boxes.Clear();
    shell.status.texts.clear();
    // When printing fails, MENU_PrintForm adds no box of its own, and the status keeps only the
    // initial clear.
    MENU_PrintForm();
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].title, "Print Error");
    EXPECT_EQ(shell.status.texts, QStringList({""}));
    // Restores the previous print service so later tests see the original.
    app::Globals().Install<app::IScreenPrint>(saved);
}

TEST(FitText, ShortensFromTheEndUntilItFits) {
    testsupport::App();
    QFont font;
    const QFontMetrics m(font);
    const QString text = "The quick brown fox jumps";
    // full is the pixel width of the whole text in the default font, the largest limit at which
    // nothing is cut.
    const int full = m.horizontalAdvance(text);
    EXPECT_EQ(FitTextToWidth(font, text, full), text);
    // Characters are removed from the end, so the result is always a prefix of the text.
    const QString cut = FitTextToWidth(font, text, full / 2);
    EXPECT_TRUE(text.startsWith(cut));
    EXPECT_LE(m.horizontalAdvance(cut), full / 2);
    EXPECT_GT(m.horizontalAdvance(text.left(cut.size() + 1)), full / 2);  // the longest that fits
    // A limit of zero leaves nothing, and an empty text stays empty even for a negative width.
    EXPECT_EQ(FitTextToWidth(font, text, 0), "");
    EXPECT_EQ(FitTextToWidth(font, "", -5), "");
    QWidget w;
    // The widget overload returns the text whole when the limit is far above its width.
    EXPECT_EQ(FitTextToWidth(w, text, 100000), text);
}

TEST(LoadedForms, ExactNameOnly) {
    app::ScopedFakeShell shell;
    EXPECT_FALSE(IsFormLoaded("FMain"));
    // Asking for the main window with true creates it, after which it counts as loaded under the
    // name FMain.
    shell.forms.MainWindow(true);
    EXPECT_TRUE(IsFormLoaded("FMain"));
    // Matching the form name is case-sensitive.
    EXPECT_FALSE(IsFormLoaded("fmain"));
}

}  // namespace
