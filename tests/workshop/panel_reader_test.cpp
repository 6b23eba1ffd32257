// The panel reader on drawn frames with canned OCR: each error at its moment, then the outcomes.

#include "workshop/panel_reader.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "support/workshop/panel_frames.hpp"

namespace corvane::workshop {
namespace {

using test::CardSpec;
using test::PanelSpec;
using test::PlacedWord;

// The full-width strip from the header's top at 1300 to the tabs at 2144, so 844 rows. It must
// equal the crop the reader cuts, because canned answers are found by the enlarged size of that
// crop.
const common::Bounds card_crop{0, test::default_header_top, 1080,
                               test::default_tab_top - test::default_header_top};
const common::Bounds corner_crop{0, 0, 540, 400};

// Canned OCR: empty answers for every mode unless a case says more.
struct Canned {
    test::FakeBrowserOcr ocr;
    WorkshopTemplates templates = test::fixture_templates();

    Canned() {
        // These answers hold for crops of any size, so a crop that a test has not filled yields no
        // words instead of an unanswered call.
        for (const char* mode : {"6", "7", "11"})
            ocr.answer(mode, std::nullopt, test::tsv_text({}));
    }
    WorkshopReadContext context() { return {templates, ocr.engine()}; }
    void words_in(const common::Bounds& crop, std::string mode,
                  const std::vector<PlacedWord>& words) {
        // The key is the mode plus the size after enlarging, not the position, so two crops of
        // equal size in one mode share an answer. Words are given in frame pixels and converted to
        // the crop by rows_for_crop.
        ocr.answer(std::move(mode), test::workshop_ocr_size(crop.width, crop.height),
                   test::rows_for_crop(words, crop));
    }
    void card_words(const std::vector<PlacedWord>& words, common::Bounds crop = card_crop) {
        words_in(crop, "11", words);
    }
    void corner_words(const std::vector<PlacedWord>& words) { words_in(corner_crop, "11", words); }
    // The modes in call order let a test state which passes the reader made: 11 for the sparse
    // reads of strip and corner, 6 for reading a name again, 7 for a value or price again.
    std::vector<std::string> modes() const {
        std::vector<std::string> out;
        for (const auto& call : ocr.calls())
            out.push_back(call.mode);
        return out;
    }
};

// Attack ends at 420 and Upgrades begins at 440 on the same line, the layout the reader needs to
// tell the category. A confidence of 90 is accepted; 79 is not.
std::vector<PlacedWord> header_words(int top = test::default_header_top, double conf = 90) {
    return {{"Attack", {300, top + 5, 120, 30}, conf}, {"Upgrades", {440, top + 5, 160, 30}, conf}};
}

// The card's own words where the reader looks for them: the name on the left half, the value in
// the upper right, the price in the button area.
std::vector<PlacedWord> words_of(const CardSpec& card, double name_conf = 95,
                                 double value_conf = 95, double price_conf = 95) {
    // Each of the three confidences can be lowered on its own to push just that text into a second
    // pass. An empty string places no word at all, as on a card that has just a max marker.
    const common::Bounds b = card.button();
    std::vector<PlacedWord> words;
    if (!card.name.empty())
        words.push_back({card.name, {card.box.x + 30, card.box.y + 50, 150, 40}, name_conf});
    if (!card.value.empty())
        words.push_back({card.value, {b.x + 40, card.box.y + 65, 120, 40}, value_conf});
    if (!card.price.empty())
        words.push_back({card.price, {b.x + 100, b.y + 15, 150, 40}, price_conf});
    return words;
}

std::vector<PlacedWord> joined(std::vector<PlacedWord> a, const std::vector<PlacedWord>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ReadWorkshopPanel, EachErrorAtItsMoment) {
    struct Case {
        const char* name;
        std::function<cv::Mat()> frame;
        std::function<void(Canned&)> setup;
        std::string error;
        // The OCR calls made before the error show how far the reader got: none for the size, tab
        // and band errors, one for the header errors, two once the cash corner has been read as
        // well.
        std::vector<std::string> ocr_modes;
    };
    // The inner lambda copies the spec, because it runs after the parameter of the outer one is
    // gone.
    auto drawn = [](PanelSpec spec) { return [spec] { return test::draw_panel(spec); }; };
    auto nothing = [](Canned&) {};
    PanelSpec two_tabs;
    two_tabs.tabs = {Category::attack, Category::defense};
    PanelSpec disordered;
    disordered.tabs = {Category::defense, Category::attack, Category::utility};
    PanelSpec no_band;
    no_band.bands = {};
    PanelSpec thin_band;
    // 25 rows is one short: HeaderBarRuns accepts 26.
    thin_band.bands = {{1300, 25}};
    PanelSpec low_band;
    // The band covers rows 2000 to 2039, which leaves 2144 - 2040 = 104 rows above the tabs, too
    // few for cards.
    low_band.bands = {{2000, 40}};
    PanelSpec with_card;
    with_card.cards = {CardSpec{}};
    // Ordered by the moment the reader gives up. cv::Mat takes rows first, so the first two frames
    // are 199 wide and 299 high. An empty tab template counts as a tab not seen, while one that
    // failed to load passes its own error through.
    const Case cases[] = {
        {"199 wide",
         [] { return cv::Mat(2400, 199, CV_8UC3, test::panel_dark); },
         nothing,
         "Screen is too small to read upgrade cards reliably",
         {}},
        {"299 high",
         [] { return cv::Mat(299, 1080, CV_8UC3, test::panel_dark); },
         nothing,
         "Screen is too small to read upgrade cards reliably",
         {}},
        {"two tab icons",
         drawn(two_tabs),
         nothing,
         "Workshop tabs are not confidently visible",
         {}},
        {"a tab template missing",
         drawn(PanelSpec{}),
         [](Canned& c) { c.templates.tabs[Category::defense] = cv::Mat(); },
         "Workshop tabs are not confidently visible",
         {}},
        {"a tab template unreadable",
         drawn(PanelSpec{}),
         [](Canned& c) { c.templates.tabs[Category::utility] = common::fail("bad template"); },
         "bad template",
         {}},
        {"icons out of order", drawn(disordered), nothing, "Ambiguous workshop tab icons", {}},
        {"no band", drawn(no_band), nothing, "Upgrade header bar is not visible", {}},
        {"a band of 25 rows", drawn(thin_band), nothing, "Upgrade header bar is not visible", {}},
        {"upgrades word at conf 79",
         drawn(PanelSpec{}),
         [](Canned& c) { c.card_words(header_words(1300, 79)); },
         "Upgrade header is unreadable",
         {"11"}},
        {"category word right of upgrades",
         drawn(PanelSpec{}),
         [](Canned& c) {
             c.card_words(
                 {{"Upgrades", {300, 1305, 160, 30}, 90}, {"Attack", {500, 1305, 120, 30}, 90}});
         },
         "Upgrade category is unreadable",
         {"11"}},
        {"category word on another line",
         drawn(PanelSpec{}),
         [](Canned& c) {
             // Attack spans rows 1275 to 1305 and Upgrades 1305 to 1335, so they share no line.
             c.card_words(
                 {{"Attack", {300, 1275, 120, 30}, 90}, {"Upgrades", {440, 1305, 160, 30}, 90}});
         },
         "Upgrade category is unreadable",
         {"11"}},
        {"scroll area too short",
         drawn(low_band),
         [](Canned& c) {
             // This band moves the crop's top to 2000 and its height to 144, so the answer has to
             // be filed under that size instead of card_crop's.
             c.card_words(header_words(2000), {0, 2000, 1080, test::default_tab_top - 2000});
         },
         "Upgrade scroll area is too short",
         {"11"}},
        {"OCR failing",
         drawn(PanelSpec{}),
         [](Canned& c) {
             c.ocr.answer("11", test::workshop_ocr_size(card_crop.width, card_crop.height),
                          common::fail("boom"));
         },
         "Workshop OCR unavailable: boom",
         {"11"}},
        {"OCR failing inside the card loop",
         drawn(with_card),
         [](Canned& c) {
             // Confidence 60 sends the name to a second pass in mode 6, and that pass fails. The
             // failure ends the whole read instead of just dropping the card.
             c.card_words(joined(header_words(), words_of(CardSpec{}, 60)));
             c.corner_words({{"$1.5K", {40, 80, 150, 50}, 90}});
             c.ocr.answer("6", std::nullopt, common::fail("boom"));
         },
         "Workshop OCR unavailable: boom",
         {"11", "11", "6"}},
        {"upgrade_max unreadable",
         drawn(with_card),
         [](Canned& c) {
             c.card_words(joined(header_words(), words_of(CardSpec{})));
             c.corner_words({{"$1.5K", {40, 80, 150, 50}, 90}});
             // The template is needed once there is a card to look at, hence the two finished OCR
             // calls before its error.
             c.templates.upgrade_max = common::fail("bad max template");
         },
         "bad max template",
         {"11", "11"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canned canned;
        c.setup(canned);
        // The counters outlive a case, so without the reset the zero checked below could include
        // matches made by an earlier one.
        vision::reset_match_call_counts();
        auto read = read_workshop_panel(c.frame(), canned.context());
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
        EXPECT_EQ(canned.modes(), c.ocr_modes);
        if (c.error == "Screen is too small to read upgrade cards reliably") {
            EXPECT_EQ(vision::match_call_counts().full_size, 0u);
        }
    }
}

TEST(ReadWorkshopPanel, HeaderBarRuns) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> bands;
        int header_end;
    };
    // A band ends on its last row: 1300 + 26 - 1 = 1325. In the second case the 20 blank rows from
    // 1315 to 1334 are bridged, giving one run up to 1349. In the third the 11 rows ending at 1260
    // neither count as a header nor join the band that starts after 39 blank rows.
    for (const Case& c :
         {Case{"26 rows", {{1300, 26}}, 1325},
          Case{"two 15-row bands 20 rows apart", {{1300, 15}, {1335, 15}}, 1349},
          Case{"a short run before the band is dropped", {{1250, 11}, {1300, 40}}, 1339}}) {
        SCOPED_TRACE(c.name);
        PanelSpec spec;
        spec.bands = c.bands;
        Canned canned;
        canned.card_words(header_words());
        auto read = read_workshop_panel(test::draw_panel(spec), canned.context());
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->header_top, 1300);
        // The viewport begins one row below the header and stops at the tabs: a header ending at
        // 1325 gives y 1326 and height 2144 - 1326 = 818.
        EXPECT_EQ(read->panel.viewport, (common::Bounds{6, c.header_end + 1, 1068,
                                                        test::default_tab_top - c.header_end - 1}));
    }
}

TEST(ReadWorkshopPanel, PanelWithoutCards) {
    for (bool dollar : {true, false}) {
        SCOPED_TRACE(dollar);
        Canned canned;
        canned.card_words(header_words());
        canned.corner_words({{dollar ? "$1.5K" : "1.5K", {40, 80, 150, 50}, 90}});
        auto read = read_workshop_panel(test::draw_panel(PanelSpec{}), canned.context());
        ASSERT_TRUE(read) << read.error();
        const WorkshopPanel& panel = read->panel;
        EXPECT_EQ(panel.category, Category::attack);
        // Without the dollar sign the text is not taken as cash, yet that is no error: the panel
        // is still returned.
        EXPECT_EQ(panel.cash, dollar ? std::optional<double>(1500) : std::nullopt);
        EXPECT_TRUE(panel.upgrades.empty());
        EXPECT_FALSE(panel.complete);
        EXPECT_EQ(read->header_top, 1300);
        EXPECT_EQ(panel.viewport, (common::Bounds{6, 1340, 1068, 804}));
        EXPECT_EQ(panel.tabs, (TabPoints{{Category::attack, {200, 2210}},
                                         {Category::defense, {540, 2210}},
                                         {Category::utility, {880, 2210}}}));
        // Without cards the cash icon is never tried.
        EXPECT_EQ(canned.modes(), (std::vector<std::string>{"11", "11"}));
    }
}

TEST(ReadWorkshopPanel, AcceptedOutlines) {
    struct Case {
        const char* name;
        std::vector<common::Bounds> candidates;
        std::vector<common::Bounds> accepted;
    };
    // W/30 = 36 and H/30 = 80 on a 1080 x 2400 frame.
    const Case cases[] = {
        {"a smaller outline near a larger one is dropped",
         {{112, 1412, 676, 176}, {100, 1400, 700, 200}},
         {{100, 1400, 700, 200}}},
        {"exactly W/30 away is kept",
         {{136, 1410, 600, 150}, {100, 1400, 700, 200}},
         {{100, 1400, 700, 200}, {136, 1410, 600, 150}}},
        {"exactly H/30 away is kept",
         {{100, 1480, 600, 150}, {100, 1400, 700, 200}},
         {{100, 1400, 700, 200}, {100, 1480, 600, 150}}},
        {"top to bottom, then left to right",
         {{560, 1650, 400, 200}, {60, 1650, 400, 200}, {560, 1400, 400, 200}},
         {{560, 1400, 400, 200}, {60, 1650, 400, 200}, {560, 1650, 400, 200}}},
    };
    // Outlines are compared by their top left corners. One is dropped if it is nearer than 36 px
    // across and also nearer than 80 px down: an offset of 12 and 12 goes, while 36 and 10 stays
    // and so does 0 and 80. The larger of the pair survives although it is listed second.
    for (const auto& c : cases)
        EXPECT_EQ(accept_card_outlines(c.candidates, 1080, 2400), c.accepted) << c.name;
}

TEST(ReadWorkshopPanel, CardOrderAndNestedOutlines) {
    PanelSpec spec;
    spec.cards = {CardSpec{{560, 1650, 400, 200}, "Below"}, CardSpec{{60, 1400, 400, 200}, "Left"},
                  CardSpec{{560, 1400, 400, 200}, "Right"},
                  CardSpec{{60, 1650, 400, 200}, "Nested"}};
    for (auto& card : spec.cards) {
        card.value = "x2";
        card.price = "$1K";
    }
    spec.cards[3].nested = true;
    Canned canned;
    std::vector<PlacedWord> words = header_words();
    for (const auto& card : spec.cards)
        words = joined(words, words_of(card));
    canned.card_words(words);
    canned.corner_words({{"$1.5K", {40, 80, 150, 50}, 90}});
    auto read = read_workshop_panel(test::draw_panel(spec), canned.context());
    ASSERT_TRUE(read) << read.error();
    std::vector<std::string> names;
    for (const auto& row : read->panel.upgrades)
        names.push_back(row.name);
    // Rows follow the top edge, then the left edge, not the order drawn, and the nested outline
    // adds no fifth row.
    EXPECT_EQ(names, (std::vector<std::string>{"Left", "Right", "Nested", "Below"}));
    EXPECT_TRUE(read->panel.complete);
}

TEST(ReadWorkshopPanel, ConfidentCardCostsTwoSparseReads) {
    PanelSpec spec;
    spec.cards = {CardSpec{}};
    Canned canned;
    canned.card_words(joined(header_words(), words_of(spec.cards[0])));
    canned.corner_words({{"$1.5K", {40, 80, 150, 50}, 90}});
    auto read = read_workshop_panel(test::draw_panel(spec), canned.context());
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->panel.upgrades.size(), 1u);
    const WorkshopRow& row = read->panel.upgrades[0];
    EXPECT_EQ(row.name, "Damage");
    EXPECT_EQ(row.value, "x2.50");
    EXPECT_EQ(row.price, 1.5e6);
    EXPECT_EQ(row.price_text, "$1.5M");
    EXPECT_FALSE(row.maxed);
    EXPECT_EQ(row.button_enabled, true);
    // (x + w/2, y + 3h/5, w/2 - s, 2h/5 - s) with s = 6.
    EXPECT_EQ(row.button, (common::Bounds{540, 1520, 344, 74}));
    EXPECT_TRUE(read->panel.complete);
    EXPECT_EQ(read->panel.cash, 1500);
    // The first read covers the strip and the second the corner. With all three texts at 95 the
    // card adds no further call.
    EXPECT_EQ(canned.modes(), (std::vector<std::string>{"11", "11"}));
}

// One card read with the given words and frame; the row, or the panel's complete flag when the
// card was left out.
struct CardResult {
    std::optional<WorkshopRow> row;
    bool complete = false;
    std::vector<std::string> modes;
};

// The extra setup runs after the usual words are in place, so a test can add answers for the
// second passes without repeating the header and cash.
CardResult read_one(const CardSpec& card, const std::vector<PlacedWord>& words,
                    const std::function<void(Canned&)>& more = {}) {
    PanelSpec spec;
    spec.cards = {card};
    Canned canned;
    canned.card_words(joined(header_words(), words));
    canned.corner_words({{"$1.5K", {40, 80, 150, 50}, 90}});
    if (more)
        more(canned);
    auto read = read_workshop_panel(test::draw_panel(spec), canned.context());
    // EXPECT is used because ASSERT cannot stand in a function that returns a value; the early
    // return below keeps a failed read from being dereferenced.
    EXPECT_TRUE(read) << read.error();
    CardResult result;
    if (!read)
        return result;
    if (!read->panel.upgrades.empty())
        result.row = read->panel.upgrades[0];
    result.complete = read->panel.complete;
    result.modes = canned.modes();
    return result;
}

// The button area's crops the second passes read: P for the price, P2 beside the currency icon.
common::Bounds price_area(const CardSpec& card) {
    const common::Bounds b = card.button();
    return {b.x + 12, b.y + 6, b.width - 24, b.height - 12};
}

TEST(ReadWorkshopPanel, MaxedCards) {
    CardSpec max_card;
    max_card.price = "Max";
    max_card.button_text = CardSpec::ButtonText::grey;
    const CardResult by_text = read_one(max_card, words_of(max_card));
    ASSERT_TRUE(by_text.row);
    EXPECT_TRUE(by_text.row->maxed);
    EXPECT_EQ(by_text.row->price_text, "Max");
    EXPECT_EQ(by_text.row->price, std::nullopt);
    EXPECT_EQ(by_text.row->button_enabled, false);

    CardSpec marked;
    // No text says Max here; the marker alone makes the card maxed, and the row still reports Max
    // as its price text.
    marked.price = "";
    marked.button_text = CardSpec::ButtonText::none;
    marked.max_marker = true;
    const CardResult by_marker = read_one(marked, words_of(marked));
    ASSERT_TRUE(by_marker.row);
    EXPECT_TRUE(by_marker.row->maxed);
    EXPECT_EQ(by_marker.row->price_text, "Max");
    EXPECT_EQ(by_marker.row->button_enabled, false);
}

TEST(ReadWorkshopPanel, PriceBesideTheCurrencyIcon) {
    for (bool icon : {true, false}) {
        SCOPED_TRACE(icon);
        CardSpec card;
        // There is no dollar sign, so the text alone is not accepted as a price; the icon beside
        // it has to supply the currency.
        card.price = "1.5M";
        card.price_left = 110;  // clear of the icon
        card.currency_icon = icon;
        const common::Bounds b = card.button();
        // The icon (30 x 30) at (b.x + 20, b.y + 20) lies in P2 = (b.x + 6, b.y + 6, ...) with its
        // centre at (29, 29): the amount's crop starts 45 px right of P2's left, 14 px down.
        const common::Bounds p2{b.x + 6, b.y + 6, b.width - 12, b.height - 12};
        const common::Bounds beside{p2.x + 45, p2.y + 14, std::min(p2.width - 45, 300), 32};
        const CardResult result = read_one(card, words_of(card), [&](Canned& c) {
            c.words_in(price_area(card), "7", {{"1.5M", {b.x + 100, b.y + 15, 120, 40}, 90}});
            c.words_in(beside, "7", {{"1.5M", {beside.x + 4, beside.y + 2, 100, 28}, 90}});
        });
        ASSERT_TRUE(result.row);
        EXPECT_EQ(result.row->price_text, "1.5M");
        // Without the icon the text is kept but no number is given, and the card is not taken for
        // a maxed one.
        EXPECT_EQ(result.row->price, icon ? std::optional<double>(1.5e6) : std::nullopt);
        EXPECT_FALSE(result.row->maxed);
    }
}

TEST(ReadWorkshopPanel, NamesReadInTwoPasses) {
    CardSpec card;
    // The left half of the 700 x 200 card less a margin of 6 on each side: 350 - 12 = 338 wide and
    // 200 - 12 = 188 high.
    const common::Bounds name_area{card.box.x + 6, card.box.y + 6, 338, 188};
    struct Case {
        const char* name;
        double first_conf;
        std::optional<double> second_conf;
        std::string second_text;
        bool kept;
    };
    const Case cases[] = {
        {"confident only in the second pass", 60, 90, "Damage", true},
        {"unconfident in both passes", 60, 70, "Damage", false},
        {"no second-pass words", 60, std::nullopt, "", false},
        {"a digit in the name", 95, std::nullopt, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CardSpec spec = card;
        // Chosen by the case's label, so the two strings must change together. Confidence does not
        // help this name: it stands at 95 and is turned down for its digit.
        if (std::string_view(c.name) == "a digit in the name")
            spec.name = "Damage 2";
        const CardResult result = read_one(spec, words_of(spec, c.first_conf), [&](Canned& canned) {
            if (c.second_conf) {
                canned.words_in(name_area, "6",
                                {{c.second_text,
                                  {name_area.x + 20, name_area.y + 40, 150, 40},
                                  *c.second_conf}});
            }
        });
        EXPECT_EQ(result.row.has_value(), c.kept);
        // A card left out for its name also takes away the complete flag, which is how a caller
        // can tell that a row is lacking.
        EXPECT_EQ(result.complete, c.kept);
        if (c.kept) {
            EXPECT_EQ(result.row->name, c.second_text);
        }
    }
}

TEST(ReadWorkshopPanel, ValueReadAgainAsLightText) {
    CardSpec card;
    const common::Bounds b = card.button();
    const common::Bounds value_area{b.x + 6, card.box.y + 56, b.width - 12, 64};
    for (double light_conf : {90.0, 60.0}) {
        SCOPED_TRACE(light_conf);
        const CardResult result = read_one(card, words_of(card, 95, 50), [&](Canned& c) {
            c.words_in(value_area, "7",
                       {{"x3.00", {value_area.x + 30, value_area.y + 10, 120, 40}, light_conf}});
        });
        ASSERT_TRUE(result.row);
        // Of the two confidences tried, 90 passes and 60 does not. A value that stays unreadable
        // leaves its text empty and the row in place, unlike a name, which costs the card its row.
        EXPECT_EQ(result.row->value, light_conf >= 75 ? "x3.00" : "");
        EXPECT_EQ(result.modes, (std::vector<std::string>{"11", "11", "7"}));
    }
}

}  // namespace
}  // namespace corvane::workshop
