/*
 * Desktop helpers shared by the windows: numbers packed into strings of Windows-1252 characters
 * and read back, keys handed to the main window's menu bar, settings wrappers over the global
 * settings object, window positions stored in twips, a print of the active window, and text cut to
 * a pixel width. Packing turns each byte into a character with Cp1252ToUnicode and unpacking turns
 * it back with Cp1252FromUnicode, so both depend on the same 32-entry high table. The window
 * position functions store and read their values through the settings wrappers, which do nothing
 * when there is no settings object.
 */
#include "MUtilities.h"

#include "AppErrors.h"
#include "AppGlobals.h"
#include "AppServices.h"
#include "CHourglass.h"
#include "CRegSettings.h"
#include "ErrorGuard.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <cmath>
#include <cstring>

namespace MUtilities {

namespace {

// Bytes 0x80..0x9F of Windows-1252. The five bytes the code page leaves
// undefined map to the C1 control of the same number, as the system's
// conversion does, so every byte survives a round trip.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Gives one character per byte in memory order, each byte passed through Cp1252ToUnicode, so a
// 4-byte value gives a 4-character string.
std::u16string Pack(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::u16string out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) out.push_back(Cp1252ToUnicode(bytes[i]));
    return out;
}

// Reverses Pack. The text must have exactly sizeof(T) characters and each one must map back to a
// byte, or error 13 is raised. The bytes are then copied into T as they are, so a value packed and
// unpacked with the same byte order comes back unchanged.
template <typename T>
T Unpack(const std::u16string& text) {
    if (text.size() != sizeof(T)) app::RaiseError(13);
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) {
        const int b = Cp1252FromUnicode(text[i]);
        if (b < 0) app::RaiseError(13);
        bytes[i] = uint8_t(b);
    }
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// Reads the text as a double and rounds it to int32. It gives fallback for text that does not
// start with a number, for infinity or NaN, and for values outside int32. std::stod ignores what
// follows the number, so "12px" gives 12, and "2.5" gives 2.
int32_t ToLong(const std::string& text, int32_t fallback) {
    try {
        size_t used = 0;
        const double d = std::stod(text, &used);
        if (used == 0 || !std::isfinite(d) || d < INT32_MIN || d > INT32_MAX) return fallback;
        return int32_t(std::nearbyint(d));  // default rounding: half to even
    } catch (...) {
        // Not a number: the fallback.
        return fallback;
    }
}

}  // namespace

char16_t Cp1252ToUnicode(uint8_t byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHigh[byte - 0x80];
    return char16_t(byte);
}

// Characters where Windows-1252 and Unicode agree come back unchanged. Any other character is
// searched for in the 32 entries of the high table and gives -1 when it is not there, which Unpack
// turns into error 13.
int Cp1252FromUnicode(char16_t ch) {
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return ch;
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == ch) return 0x80 + i;
    return -1;
}

std::u16string NumToBytes(int16_t value) { return Pack(&value, sizeof value); }
std::u16string NumToBytes(int32_t value) { return Pack(&value, sizeof value); }
std::u16string NumToBytes(float value) { return Pack(&value, sizeof value); }
std::u16string NumToBytes(double value) { return Pack(&value, sizeof value); }

// Only the four variant types with a fixed-size number are packed. Each case calls the overload of
// the matching width, so a VT_I4 gives 4 characters and a VT_R8 gives 8.
std::u16string NumToBytes(const VARIANT& value) {
    switch (value.vt) {
        case VT_I2: return NumToBytes(int16_t(value.iVal));
        case VT_I4: return NumToBytes(int32_t(value.lVal));
        case VT_R4: return NumToBytes(float(value.fltVal));
        case VT_R8: return NumToBytes(double(value.dblVal));
        default: app::RaiseError(13);
    }
}

// varType sets the length that Unpack requires: a 4-character text read as VT_I2 fails the length
// check with error 13 and is not cut short.
com::Variant BytesToNum(const std::u16string& text, int16_t varType) {
    switch (varType) {
        case VT_I2: return com::Variant::I2(Unpack<int16_t>(text));
        case VT_I4: return com::Variant::I4(Unpack<int32_t>(text));
        case VT_R4: return com::Variant::R4(Unpack<float>(text));
        case VT_R8: return com::Variant::R8(Unpack<double>(text));
        default: app::RaiseError(13);
    }
}

// The codes are copied to locals for the bar and written back only after it returns, so an
// exception from the bar leaves the caller's codes as they were. With no forms service, main
// window or menu bar they also stay unchanged.
static void ForwardKey(int16_t& keyCode, int16_t& shift, bool down) {
    // A key that cannot be handed on stays with the window.
    base::RecordErrors("MUtilities::ForwardKey", [&] {
        app::IForms* forms = app::Globals().Find<app::IForms>();
        app::IMainWindow* main = forms ? forms->MainWindow(true) : nullptr;
        app::IMenuBar* bar = main ? main->MenuBar() : nullptr;
        if (!bar) return;
        int16_t k = keyCode, s = shift;
        const bool used = down ? bar->KeyDown(k, s) : bar->KeyUp(k, s);
        keyCode = k;
        shift = s;
        // A key the bar used is set to zero so the window does not act on it a second time.
        if (used) {
            keyCode = 0;
            shift = 0;
        }
    });
}

void MenuKeyDown(int16_t& keyCode, int16_t& shift) { ForwardKey(keyCode, shift, true); }
void MenuKeyUp(int16_t& keyCode, int16_t& shift) { ForwardKey(keyCode, shift, false); }

void SaveRegSetting(const std::string& section, const std::string& key, const std::string& value) {
    if (const auto settings = app::Globals().gRegSettings) settings->SaveSetting(section, key, value);
}

// With no settings object the answer is an empty string, not defaultValue. With one, an empty
// stored value also gives defaultValue.
std::string GetRegSetting(const std::string& section, const std::string& key, const std::string& defaultValue) {
    const auto settings = app::Globals().gRegSettings;
    if (!settings) return {};
    const std::string v = settings->GetSetting(section, key, defaultValue);
    return v.empty() ? defaultValue : v;
}

void DeleteRegSetting(const std::string& section, const std::optional<std::string>& key) {
    if (const auto settings = app::Globals().gRegSettings) settings->DeleteSetting(section, key);
}

void SaveFormPosition(const QWidget& form) {
    const std::string name = form.objectName().toStdString();
    const QPoint pos = form.pos();
    // Pixels times 15: a window at x = 100 is stored as "1500".
    SaveRegSetting("Window", name + "Left", std::to_string(pos.x() * TwipsPerPixel));
    SaveRegSetting("Window", name + "Top", std::to_string(pos.y() * TwipsPerPixel));
    SaveRegSetting("Window", name + "Width", std::to_string(form.width() * TwipsPerPixel));
    SaveRegSetting("Window", name + "Height", std::to_string(form.height() * TwipsPerPixel));
}

void RestoreFormPosition(QWidget& form) {
    const std::string name = form.objectName().toStdString();
    // Without a primary screen 800 by 600 pixels is used, which gives a default width of 12000
    // twips and a height of 8580, restored as 800 by 572 pixels.
    QRect screen(0, 0, 800, 600);
    if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->geometry();
    const int32_t defWidth = screen.width() * TwipsPerPixel;
    const int32_t defHeight = screen.height() * TwipsPerPixel - 420;
    const int32_t left = ToLong(GetRegSetting("Window", name + "Left", "0"), 0);
    const int32_t top = ToLong(GetRegSetting("Window", name + "Top", "0"), 0);
    const int32_t width = ToLong(GetRegSetting("Window", name + "Width", std::to_string(defWidth)), defWidth);
    const int32_t height = ToLong(GetRegSetting("Window", name + "Height", std::to_string(defHeight)), defHeight);
    // Integer division back to pixels drops the remainder: 1507 twips restore as 100 pixels.
    form.move(left / TwipsPerPixel, top / TwipsPerPixel);
    form.resize(width / TwipsPerPixel, height / TwipsPerPixel);
}

void MENU_PrintForm() {
    base::ShowErrors("modMenu::MENU_PrintForm", [&] {
        app::Globals().Get<app::IStatusText>().StatusText(QString());
        app::IScreenPrint* print = &app::Globals().Get<app::IScreenPrint>();
        // The window as the person sees it: the busy state of the command that
        // runs this greys its bars, so it is lifted for the picture.
        QImage picture;
        {
            // The busy state is lifted only for the capture and set again right after, while the
            // command is still running.
            CHourglass shown;
            shown.SetValue(false);
            picture = print->CaptureActiveWindow();
            shown.SetValue(true);
        }
        // A failed capture raises error 481, which ShowErrors reports.
        if (picture.isNull()) app::RaiseError(481);
        // A print that failed has said why in its own box.
        if (!print->PrintPictureToFitPage(picture)) return;
        // The status text changes only after a one-second pause on the calling thread.
        QThread::msleep(1000);
        app::Globals().Get<app::IStatusText>().StatusText(QStringLiteral("Screen Printed."));
    });
}

// Removes one character from the end and measures again until the text fits, so a long text costs
// one measurement per removed character. A negative maxWidth gives an empty text.
QString FitTextToWidth(const QFont& font, const QString& text, int maxWidth) {
    const QFontMetrics metrics(font);
    QString fitted = text;
    while (!fitted.isEmpty() && metrics.horizontalAdvance(fitted) > maxWidth) fitted.chop(1);
    return fitted;
}

QString FitTextToWidth(const QWidget& window, const QString& text, int maxWidth) {
    return FitTextToWidth(window.font(), text, maxWidth);
}

// Also false when no forms service is registered.
bool IsFormLoaded(const QString& name) {
    app::IForms* forms = app::Globals().Find<app::IForms>();
    return forms && forms->IsFormLoaded(name);
}


// With "," and "a,,b" the parts are "a", "", "b" and the return is 2. An empty text gives one
// empty part and 0, and an empty delimiter never matches, so the whole text is one part.
int16_t Split(std::string_view delimiter, std::string_view text, std::vector<std::string_view>& parts) {
    parts.clear();
    size_t start = 0;
    for (;;) {
        // The check runs before each push, so 32768 parts still pass and the upper index 32767
        // fits in int16_t. A 32769th part raises error 6.
        if (parts.size() > 32767) app::RaiseError(6);
        const size_t at = delimiter.empty() ? std::string_view::npos : text.find(delimiter, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;  // after the delimiter's first character
    }
    return int16_t(parts.size() - 1);
}

}  // namespace MUtilities
