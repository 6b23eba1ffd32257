/*
 * Checks the application context built from the fixture table, the security policy text, the drawn
 * window icon and the start-up path that builds the context on a thread with a larger stack.
 * build_context produces the record directly, and build_context_on_large_stack runs the same
 * builder, or one passed in, and hands its result back. The table is referred to by address, so it
 * has to outlive the contexts built from it.
 */
#include "app_context/app_context.hpp"

#include <pthread.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_context/large_stack.hpp"
#include "corvane_fixture_assets.hpp"

namespace corvane::app_context {
namespace {

TEST(BuildContext, HoldsTheProgramsLiterals) {
    const AssetTable& table = fixture_assets();
    auto built = build_context(table);
    ASSERT_TRUE(built.has_value()) << built.error();
    const AppContext& c = *built;
    EXPECT_EQ(c.product_name, "Corvane");
    EXPECT_EQ(c.version_text, "1.31.0+0");
    EXPECT_EQ(c.identifier, "com.vantor.app");
    // The version has no pre-release part and carries the build metadata "0", which is the +0 in
    // the text above.
    EXPECT_EQ(c.package.version, (common::SemanticVersion{1, 31, 0, std::nullopt, "0"}));
    EXPECT_EQ(c.package.name, "Corvane");
    EXPECT_EQ(c.package.description,
              "Corvane \xE2\x80\x94 desktop helper that automates The Tower over ADB");
    EXPECT_EQ(c.package.package_name, "vantor");
    EXPECT_FALSE(c.package.authors.empty());
    EXPECT_EQ(c.frontend_location, "../../static");
    EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                        "icons/128x128@2x.png", "icons/icon.icns",
                                                        "icons/icon.ico"}));
    EXPECT_FALSE(c.tray_icon.has_value());
    EXPECT_EQ(c.assets, &table) << "the record refers to the table, nothing copies it";
    ASSERT_EQ(c.page_scripts.size(), 2u);
    EXPECT_EQ(c.page_scripts[0].name, "first");
    EXPECT_EQ(c.page_scripts[1].name, "second");
    // Equal data pointers show that the context refers to the icon's pixels and holds no copy of
    // them.
    EXPECT_EQ(c.window_icon.data(), default_window_icon().data());
    EXPECT_EQ(c.permissions.size(), 50u);

    const WindowSettings& w = c.window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "Corvane");
    EXPECT_EQ(w.inner_size, (LogicalSize{1200, 900}));
    EXPECT_EQ(w.min_inner_size, (LogicalSize{800, 600}));
    EXPECT_FALSE(w.max_inner_size.has_value());
    EXPECT_FALSE(w.x.has_value() || w.y.has_value());
    // Names that start with an exclamation mark carry the negated setting, so one EXPECT_TRUE
    // serves the whole list and its message still names the flag that failed.
    const std::vector<std::pair<const char*, bool>> flags = {
        {"create_at_start", w.create_at_start},
        {"centered", w.centered},
        {"resizable", w.resizable},
        {"maximizable", w.maximizable},
        {"minimizable", w.minimizable},
        {"closable", w.closable},
        {"decorated", w.decorated},
        {"shadow", w.shadow},
        {"visible", w.visible},
        {"focused", w.focused},
        {"focusable", w.focusable},
        {"drag_drop_handled_by_shell", w.drag_drop_handled_by_shell},
        {"javascript", w.javascript},
        {"!fullscreen", !w.fullscreen},
        {"!maximized", !w.maximized},
        {"!transparent", !w.transparent},
        {"!always_on_top", !w.always_on_top},
        {"!always_on_bottom", !w.always_on_bottom},
        {"!visible_on_all_workspaces", !w.visible_on_all_workspaces},
        {"!skip_taskbar", !w.skip_taskbar},
        {"!content_protected", !w.content_protected},
        {"!zoom_hotkeys", !w.zoom_hotkeys},
        {"!browser_extensions", !w.browser_extensions},
        {"!incognito", !w.incognito},
    };
    for (const auto& [name, value] : flags)
        EXPECT_TRUE(value) << name;
    // These optional settings must all be unset; a single one with a value makes the condition
    // true, even if that value is itself false or empty.
    EXPECT_FALSE(w.user_agent || w.theme || w.background_color || w.devtools || w.parent ||
                 w.window_class || w.proxy_url || w.additional_browser_args || w.data_directory ||
                 w.data_store_identifier);
}

TEST(SecurityPolicy, NamesTheIpcPortAndCheckedHashes) {
    auto plain = content_security_policy(45678, {});
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain,
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src "
              "'self' data: blob:; font-src 'self'; connect-src 'self' ipc: ws://127.0.0.1:45678; "
              "object-src 'none'; base-uri 'self'; form-action 'none'");

    // A SHA-256 digest has 32 bytes, which base64 writes as 44 characters including one equals
    // sign at the end. The quotes are part of the source expression.
    const std::string_view hash = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
    const std::array<std::string_view, 1> one = {hash};
    auto hashed = content_security_policy(45678, one);
    ASSERT_TRUE(hashed.has_value());
    std::string expected = *plain;
    // 17 is the length of "script-src 'self'", so just that part is replaced and the rest of the
    // policy must stay as it was.
    expected.replace(expected.find("script-src 'self'"), 17,
                     "script-src 'self' " + std::string(hash));
    EXPECT_EQ(*hashed, expected);

    // A semicolon ends a directive in a policy, so an entry holding one could add a directive of
    // its own, as the fourth would with object-src. The others break the length, the algorithm
    // name, the closing quote or the place of the equals sign, or are empty.
    for (std::string_view bad : {
             std::string_view("'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=';"),
             std::string_view("'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuF'"),
             std::string_view("'sha384-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"),
             std::string_view("'sha256-47DEQpj8HBSa+/TImW+5JC; object-src *NMpJWZG3hSuFU='"),
             std::string_view("'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU= "),
             std::string_view("'sha256-47DEQpj8HBSa=/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"),
             std::string_view(""),
         }) {
        // The valid hash comes first to show that one bad entry refuses the whole list and is the
        // one named in the error.
        const std::array<std::string_view, 2> list = {hash, bad};
        auto refused = content_security_policy(45678, list);
        ASSERT_FALSE(refused.has_value()) << bad;
        EXPECT_EQ(refused.error(), "not a script hash source: " + std::string(bad));
    }
}

TEST(WindowIcon, ADarkSquareWithVioletBorderAndWideningBars) {
    auto icon = default_window_icon();
    // 32 by 32 pixels at 4 bytes each make 4096.
    ASSERT_EQ(icon.size(), 4096u);
    // Pixels lie row by row, with alpha as the fourth byte. For (16, 5) the offset is (5 * 32 +
    // 16) * 4 = 704.
    auto at = [&](int x, int y) { return &icon[static_cast<std::size_t>((y * 32 + x) * 4)]; };
    // Violet here means fully opaque, with red and blue each more than 40 above green; the exact
    // shade is left open.
    auto violet = [&](int x, int y) {
        const std::uint8_t* p = at(x, y);
        return p[3] == 255 && p[0] > p[1] + 40 && p[2] > p[1] + 40;
    };
    // The corner pixels are fully transparent, while the middle of each edge below is violet.
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}})
        EXPECT_EQ(at(x, y)[3], 0) << x << "," << y;
    EXPECT_TRUE(violet(16, 0));
    EXPECT_TRUE(violet(0, 16));
    EXPECT_TRUE(violet(31, 16));
    EXPECT_TRUE(violet(16, 31));
    const std::uint8_t* dark = at(16, 5);
    EXPECT_EQ(dark[3], 255);
    // The three channels must average below 60.
    EXPECT_LT(dark[0] + dark[1] + dark[2], 3 * 60);

    // The longest opaque violet run inside the square on each row: three bars, each longer.
    std::vector<int> bar_runs;
    int previous = 0;
    // Rows 6 to 25 and columns 4 to 27 leave out the frame, which would otherwise count as a
    // violet run.
    for (int y = 6; y < 26; ++y) {
        int longest = 0;
        int run = 0;
        for (int x = 4; x < 28; ++x) {
            run = violet(x, y) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        // A bar is noted at its first row, where violet follows a row without any. Rows with
        // longest runs 0, 8, 8, 0 add a single 8, so bars need an empty row between them to count
        // separately.
        if (longest > 0 && previous == 0)
            bar_runs.push_back(longest);
        previous = longest;
    }
    ASSERT_EQ(bar_runs.size(), 3u);
    EXPECT_LT(bar_runs[0], bar_runs[1]);
    EXPECT_LT(bar_runs[1], bar_runs[2]);
}

// Takes the place of pthread_create, with the same signature. Like it, this reports failure
// through the return value and not through errno.
int refuse_thread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
    return EAGAIN;
}

TEST(BuildOnLargeStack, RunsOnAThreadWithEightMiB) {
    std::size_t stack_size = 0;
    bool other_thread = false;
    const pthread_t caller = pthread_self();
    // The lambda writes to this test's locals by reference from the other thread. They can be read
    // afterwards because the call returns the builder's result, and so not before the builder is
    // done.
    auto built = build_context_on_large_stack(fixture_assets(), [&](const AssetTable& table) {
        pthread_attr_t attr;
        // If the attributes cannot be read, stack_size stays 0 and the check below fails instead
        // of passing unmeasured.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &stack_size);
            pthread_attr_destroy(&attr);
        }
        other_thread = !pthread_equal(pthread_self(), caller);
        return build_context(table);
    });
    ASSERT_TRUE(built.has_value()) << built.error();
    EXPECT_EQ(built->product_name, "Corvane");
    EXPECT_TRUE(other_thread);
    // 8 << 20 is 8388608 bytes. The comparison allows more, since the system may round a stack
    // size up.
    EXPECT_GE(stack_size, std::size_t{8} << 20);

    auto default_builder = build_context_on_large_stack(fixture_assets());
    ASSERT_TRUE(default_builder.has_value());
    EXPECT_EQ(default_builder->assets, &fixture_assets());
}

// Covers a thread that cannot be created and a builder that fails, either by throwing or by
// returning an error.
TEST(BuildOnLargeStack, ReportsBothFailuresWithStartUpsLines) {
    auto no_thread = build_context_on_large_stack(fixture_assets(), build_context, refuse_thread);
    ASSERT_FALSE(no_thread.has_value());
    EXPECT_EQ(no_thread.error(), "unable to create thread with 8MiB stack");

    // An exception that left the thread's function would end the program, so it has to be caught
    // on that thread and come back as an error with its text.
    auto throwing = build_context_on_large_stack(
        fixture_assets(),
        [](const AssetTable&) -> common::Result<AppContext> { throw std::runtime_error("boom"); });
    ASSERT_FALSE(throwing.has_value());
    EXPECT_EQ(throwing.error(), "building the application context failed: boom");

    // A returned error gets the same prefix as a thrown one, so the caller sees one form for both.
    auto failing = build_context_on_large_stack(
        fixture_assets(), [](const AssetTable&) -> common::Result<AppContext> {
            return common::fail("unknown permission x");
        });
    ASSERT_FALSE(failing.has_value());
    EXPECT_EQ(failing.error(), "building the application context failed: unknown permission x");
}

}  // namespace
}  // namespace corvane::app_context
