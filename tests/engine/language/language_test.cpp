#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "engine/language/alphabet_language_detector.hpp"
#include "engine/language/cld2_language_detector.hpp"
#include "engine/language/cyrillic_word_endings.hpp"
#include "engine/language/language_pair.hpp"
#include "engine/language/script_aware_language_detector.hpp"
#include "engine/language/short_text_language_model.hpp"

namespace zarvi::language {
namespace {

using Pair = std::pair<std::string, std::string>;

// A detector that answers what it is told.
class FixedDetector final : public LanguageDetector {
public:
    explicit FixedDetector(std::optional<std::string> answer) : answer_(std::move(answer)) {}
    [[nodiscard]] std::optional<std::string> detect(std::string_view) const override { return answer_; }

private:
    std::optional<std::string> answer_;
};

TEST(Cld2DetectorTest, SampleSentences) {
    const Cld2LanguageDetector detector;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"The quick brown fox jumps over the lazy dog while the farmer watches.", "eng"},
        {"今天天气很好，我们一起去公园散步吧。", "zho"},
        {"你好", "zho"},  // short Han text comes back as Traditional Chinese
        {"這是一個繁體中文的句子，用來測試語言偵測。", "zho"},
        {"今日はとても良い天気なので、公園に散歩に行きましょう。", "jpn"},
        {"오늘은 날씨가 정말 좋아서 공원에 산책하러 갑시다.", "kor"},
        {"Aujourd'hui il fait très beau, allons nous promener dans le parc.", "fra"},
        {"Heute ist das Wetter sehr schön, lass uns im Park spazieren gehen.", "deu"},
        {"Hoy hace muy buen tiempo, vamos a pasear por el parque.", "spa"},
        {"Сегодня очень хорошая погода, давайте погуляем в парке.", "rus"},
        {"الطقس جميل جدا اليوم، دعونا نذهب للتنزه في الحديقة.", "ara"},
        {"Hoje o tempo está muito bom, vamos passear no parque juntos.", "por"},
        {"Oggi il tempo è molto bello, andiamo a fare una passeggiata nel parco.", "ita"},
        {"Vandaag is het heel mooi weer, laten we in het park gaan wandelen.", "nld"},
        {"היום מזג האוויר נהדר, בואו נלך לטייל בפארק ביחד.", "heb"},
        {"Сьогодні дуже гарна погода, ходімо гуляти в парк разом.", "ukr"},
        {"Σήμερα ο καιρός είναι πολύ ωραίος, ας πάμε για βόλτα στο πάρκο.", "ell"},
        {"วันนี้อากาศดีมาก ไปเดินเล่นที่สวนสาธารณะกันเถอะ", "tha"},
        {"Hôm nay thời tiết rất đẹp, chúng ta hãy đi dạo trong công viên.", "vie"},
        {"Bugün hava çok güzel, hadi parkta yürüyüşe çıkalım.", "tur"},
        {"आज मौसम बहुत अच्छा है, चलो पार्क में टहलने चलते हैं।", "hin"},
        {"Днес времето е много хубаво, нека отидем на разходка в парка.", "bul"},
    };
    for (const auto& [text, code] : cases) EXPECT_EQ(detector.detect(text), code) << text;
    EXPECT_EQ(detector.detect(""), std::nullopt);
}

TEST(Cld2DetectorTest, CodesOfItsOwnMapToIso639_3) {
    EXPECT_EQ(iso639_3_from_cld2_code("iw"), "heb");
    EXPECT_EQ(iso639_3_from_cld2_code("zh-Hant"), "zho");
    EXPECT_EQ(iso639_3_from_cld2_code("zh"), "zho");
    EXPECT_EQ(iso639_3_from_cld2_code("nn"), "nor");
    EXPECT_EQ(iso639_3_from_cld2_code("jw"), "jav");
    EXPECT_EQ(iso639_3_from_cld2_code("xx-Qaai"), "und");
}

TEST(LanguageDetectorTest, ConcurrentCallsAgree) {
    const Cld2LanguageDetector cld2;
    for (const LanguageDetector* detector : {static_cast<const LanguageDetector*>(&cld2), &default_language_detector()}) {
        std::vector<std::thread> threads;
        std::vector<std::optional<std::string>> answers(8);
        for (std::size_t i = 0; i < answers.size(); ++i) {
            threads.emplace_back([&, i] {
                for (int n = 0; n < 50; ++n) {
                    answers[i] = detector->detect(i % 2 ? "Das ist ein deutscher Satz über Bäume." : "这是一个中文句子。");
                }
            });
        }
        for (auto& t : threads) t.join();
        for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], i % 2 ? "deu" : "zho");
    }
}

TEST(AlphabetDetectorTest, ShortAndLongTexts) {
    const Cld2LanguageDetector cld2;
    const AlphabetLanguageDetector detector(cld2);
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        // A few words, where CLD2 alone answers English or a neighbour.
        {"Options de connexion", "fra"},
        {"Datei öffnen", "deu"},
        {"Abrir archivo", "spa"},
        {"Apri il file", "ita"},
        {"Bestand openen", "nld"},
        {"Otwórz plik", "pol"},
        {"Dosyayı aç", "tur"},
        {"Открыть файл", "rus"},
        {"Відкрити файл", "ukr"},
        {"Mở tệp tin", "vie"},
        {"Open the file", "eng"},
        // CLD2 is sure of a language that its table of codes does not name: the model's
        // guess stands.
        {"Unduh", "ind"},
        // A language outside the table stays itself, so that it maps to no table row.
        {"Днес времето е много хубаво, нека отидем на разходка в парка.", "bul"},
        // A word that fits the model poorly, which it guesses Hungarian: CLD2's sure answer of
        // a language outside the table wins over that guess.
        {"Kategória", "slk"},
        // Words the model takes for Galician by their letters but for Spanish by its prior:
        // CLD2 agrees with the letters, so only the prior held Galician back.
        {"Definir o modo de composición", "glg"},
        // A Latin-script language the model does not know keeps CLD2's sure answer.
        {"Habari za asubuhi, rafiki yangu. Leo tutaenda sokoni kununua matunda na mboga.", "swa"},
        // Other scripts, and texts without letters, are CLD2's.
        {"الطقس جميل جدا اليوم، دعونا نذهب للتنزه في الحديقة.", "ara"},
        {"", std::nullopt},
        // A few words of a script the table has one language of: that language, also where
        // CLD2 answers a neighbour (Nepali, Bihari); a longer text keeps CLD2's answer.
        {"नियमित जाँच", "hin"},
        {"पाठ संपादक", "hin"},
        {"नेपाल एक सुन्दर देश हो। यहाँ धेरै हिमालहरू छन् र मानिसहरू मिलनसार छन्।", "nep"},
        {"حفظ الملف", "ara"},
    };
    for (const auto& [text, code] : cases) EXPECT_EQ(detector.detect(text), code) << text;
}

// What a popup translator is mostly given: a word or two, per language of the table, and in
// languages outside it, which must come out as the table's answer for any other language
// ("en"), never as one of its languages.
TEST(DefaultDetectorTest, WordsAndShortPhrases) {
    const auto& detector = default_language_detector();
    const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> cases = {
        {"en", {"OK", "Yes", "Hello", "Hello world", "Settings", "Thank you", "Good morning", "fox1", "Cancel"}},
        {"fr", {"Bonjour", "Merci beaucoup", "Paramètres", "Enregistrer sous"}},
        {"de", {"Danke", "Guten Morgen", "Datei öffnen", "Einstellungen"}},
        {"es", {"hola mundo", "Gracias", "Buenos días", "Abrir archivo"}},
        {"pt", {"Obrigado", "Bom dia", "Abrir arquivo", "Configurações"}},
        {"it", {"Grazie mille", "Buongiorno", "Apri il file", "Impostazioni"}},
        {"nl", {"Goedemorgen", "Bestand openen", "Instellingen"}},
        {"sv", {"Tack så mycket", "Öppna fil", "Inställningar"}},
        {"no", {"Takk skal du ha", "Innstillinger", "Åpne fil"}},
        {"da", {"Mange tak", "Indstillinger", "Åbn fil"}},
        {"fi", {"Kiitos", "Hyvää huomenta", "Avaa tiedosto", "Asetukset"}},
        {"pl", {"Dziękuję", "Dzień dobry", "Otwórz plik", "Ustawienia"}},
        {"cs", {"Děkuji", "Dobrý den", "Otevřít soubor", "Nastavení"}},
        {"hu", {"Köszönöm", "Jó reggelt", "Fájl megnyitása", "Beállítások"}},
        {"ro", {"Mulțumesc", "Bună ziua", "Deschide fișierul", "Setări"}},
        {"vi", {"Xin chào", "Cảm ơn", "Mở tệp", "Cài đặt"}},
        {"id", {"Buka berkas", "Pengaturan", "Kata sandi"}},
        {"ms", {"Muat turun", "Kata laluan", "Buka fail"}},
        {"tr", {"Teşekkür ederim", "Günaydın", "Dosyayı aç", "Ayarlar"}},
        // CLD2 is sure of Bulgarian for "Доброе утро"; the adjective's ending is Russian.
        {"ru", {"Спасибо", "Открыть файл", "Большое спасибо", "Здравствуйте", "Доброе утро", "Доброе"}},
        {"uk", {"Дякую", "Доброго ранку", "Відкрити файл", "Налаштування"}},
        {"ar", {"مرحبا", "شكرا", "افتح الملف", "الإعدادات"}},
        // Outside the table: Catalan, Galician, Slovak, Bulgarian, Serbian, Afrikaans,
        // Persian, Urdu.
        {"en", {"Gràcies", "Obre el fitxer", "Configuració", "Si us plau"}},
        {"en", {"Grazas", "Bos días", "Abrir ficheiro", "Moitas grazas"}},
        {"en", {"Ďakujem", "Dobrý deň", "Otvoriť súbor", "Nastavenia"}},
        {"en", {"Благодаря", "Добър ден", "Отвори файла", "Здравей свят", "Някое място", "Много благодаря"}},
        {"en", {"Хвала", "Добро јутро", "Отвори датотеку", "Подешавања"}},
        {"en", {"Dankie", "Goeie môre", "Maak lêer oop", "Baie dankie"}},
        // Persian: also in the letters Arabic shares ("از سطل زباله", "به").
        {"en", {"خیلی ممنون", "کتاب", "باز کردن پرونده", "تنظیمات", "از سطل زباله", "به"}},
        {"en", {"شکریہ", "یہ اردو ہے", "فائل کھولیں"}},
    };
    for (const auto& [code, texts] : cases) {
        for (const auto text : texts) {
            const auto detected = detector.detect(text);
            EXPECT_EQ(source_code_for(detected ? std::optional<std::string_view>(*detected) : std::nullopt), code)
                << text << " (" << detected.value_or("none") << ")";
        }
    }
}

TEST(AlphabetDetectorTest, LettersThatRuleLanguagesOut) {
    const Cld2LanguageDetector cld2;
    const AlphabetLanguageDetector detector(cld2);
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Letters the Arabic alphabet lacks: Persian, Urdu, also where CLD2 answers Arabic.
        {"کتاب", "fas"},
        {"خیلی ممنون", "fas"},
        {"یہ اردو ہے", "urd"},
        // Serbian ј, Ukrainian ї, Russian ы.
        {"Добро јутро", "srp"},
        {"Їжак", "ukr"},
        {"Вы", "rus"},
    };
    for (const auto& [text, code] : cases) EXPECT_EQ(detector.detect(text), code) << text;
}

TEST(CyrillicWordEndingsTest, EndingsBulgarianAndMacedonianLack) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Доброе утро", true}, {"ВАЖНОЕ", true}, {"открыть файл", true}, {"Модель", true},
        {"Новую папку", true}, {"(доброе)", true},
        // Bulgarian and Macedonian "-ое" after к, м, в, л, п, and short words.
        {"Някое място", false}, {"кое", false}, {"свое", false}, {"Много благодаря", false},
        {"Добър ден", false}, {"ое", false},
        {"", false}, {"Hello", false}, {"Datei öffnen", false}, {"\xd1", false}, {"ое\xd1", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(has_ending_bulgarian_and_macedonian_lack(text), expected) << text;
}

TEST(AlphabetDetectorTest, MostlyLatinOrCyrillic) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Hello", true}, {"Привет", true}, {"Hello 世界", true}, {"你好世界 ok", false},
        {"123 !?", false}, {"", false}, {"Γειά σου", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(AlphabetLanguageDetector::mostly_latin_or_cyrillic(text), expected) << text;
    }
}

TEST(ShortTextModelTest, TextsOfLanguagesItLacksAreUnfamiliar) {
    const auto& model = ShortTextLanguageModel::built_in();
    struct Case {
        std::string text;
        std::string_view language;  // empty: whichever it guesses
        bool familiar;
    };
    const std::vector<Case> cases = {
        {"Aujourd'hui il fait très beau, allons nous promener dans le parc.", "fra", true},
        {"Heute ist das Wetter sehr schön, lass uns im Park spazieren gehen.", "deu", true},
        {"Днес времето е много хубаво, нека отидем на разходка в парка.", "bul", true},
        {"See you tomorrow morning at nine in front of the office.", "eng", true},
        {"Habari za asubuhi, rafiki yangu. Leo tutaenda sokoni kununua matunda na mboga.", "", false},
        {"Mae hi'n braf heddiw ac rydym yn mynd am dro i'r parc gyda'r plant.", "", false},
    };
    for (const auto& c : cases) {
        const auto guess = model.classify(c.text);
        ASSERT_TRUE(guess) << c.text;
        if (!c.language.empty()) {
            EXPECT_EQ(guess->language, c.language) << c.text;
        }
        EXPECT_EQ(guess->familiar, c.familiar) << c.text;
    }
}

TEST(ShortTextModelTest, CloseLanguagesByTheirWords) {
    // Malay and Indonesian, Danish and Norwegian share most letter sequences; the words
    // that only one of them writes decide.
    const auto& model = ShortTextLanguageModel::built_in();
    const std::vector<std::pair<std::string, std::string_view>> cases = {
        {"Muat turun", "msa"},    {"Perisian", "msa"},     {"Kata laluan salah", "msa"},
        {"Kata sandi salah", "ind"}, {"Berkas tidak ditemukan", "ind"}, {"Fail tidak dijumpai", "msa"},
        {"Fejlmeddelelse", "dan"}, {"Feilmelding", "nor"}, {"Nulstil", "dan"}, {"Tilbakestill", "nor"},
    };
    for (const auto& [text, language] : cases) {
        const auto guess = model.classify(text);
        ASSERT_TRUE(guess) << text;
        EXPECT_EQ(guess->language, language) << text;
    }
}

TEST(ShortTextModelTest, LanguagesRuledOutAreNoAnswer) {
    const auto& model = ShortTextLanguageModel::built_in();
    constexpr std::array<std::string_view, 2> south_slavic{"bul", "mkd"};
    ShortTextLanguageModel::Options options;
    options.ruled_out = south_slavic;
    const auto bulgarian = model.classify("Къде е гарата", options);
    ASSERT_TRUE(bulgarian);
    EXPECT_NE(bulgarian->language, "bul");
    EXPECT_NE(bulgarian->likeliest_by_text, "bul");
    // Where no language that writes the letters is left, the rule is set aside.
    constexpr std::array<std::string_view, 3> writers_of_y{"rus", "bel", "kaz"};  // ы
    options.ruled_out = writers_of_y;
    EXPECT_EQ(model.classify("Вы", options)->language, model.classify("Вы")->language);
}

TEST(ShortTextModelTest, KnowsItsLanguagesAndNoOthers) {
    const auto& model = ShortTextLanguageModel::built_in();
    for (const char* language : {"eng", "fra", "nor", "msa", "ukr", "cat", "bul"}) EXPECT_TRUE(model.knows(language)) << language;
    for (const char* language : {"zho", "ara", "swa", ""}) EXPECT_FALSE(model.knows(language)) << language;
    EXPECT_EQ(model.classify(""), std::nullopt);
    EXPECT_EQ(model.classify("123 -- ..."), std::nullopt);
}

TEST(ScriptDetectorTest, ScriptsThatNameTheirLanguage) {
    // The rest goes to this detector, so its answer shows that the script decided nothing.
    const FixedDetector rest(std::string("rest"));
    const ScriptAwareLanguageDetector detector(rest);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"好", "zho"},
        {"的", "zho"},
        {"我爱 New York 和 London 的 pizza", "zho"},
        {"iPhone 15 Pro 的价格是多少？", "zho"},
        {"這是繁體中文。", "zho"},
        {"東京", "zho"},  // Han without kana, even when a Japanese reader meant it
        {"の", "jpn"},
        {"ひらがな", "jpn"},
        {"カタカナ", "jpn"},
        {"ｶﾀｶﾅ", "jpn"},  // half-width
        {"ラーメン", "jpn"},
        {"東京へ行きます", "jpn"},
        {"Windows 11 でファイルを開く", "jpn"},
        {"안녕하세요", "kor"},
        {"韓國語 공부를 합니다", "kor"},
        {"Galaxy S24 출시 일정", "kor"},
        {"สวัสดีครับ", "tha"},
        {"Καλημέρα σας", "ell"},
        {"שלום עולם", "heb"},
        {"Σωκράτης said so", "ell"},
        // Latin, or a script shared by several languages, or too little of a deciding one.
        {"Hello", "rest"},
        {"Please translate 東京 for me", "rest"},
        {"the letter λ in physics", "rest"},
        {"Привет, мир", "rest"},
        {"Москва — столица России, 莫", "rest"},
        {"مرحبا بالعالم", "rest"},
        {"नमस्ते दुनिया", "rest"},
        {"12345 !!", "rest"},
        {"", "rest"},
        {"\xff\xfe broken", "rest"},
    };
    for (const auto& [text, code] : cases) EXPECT_EQ(detector.detect(text), code) << text;
}

TEST(ScriptDetectorTest, SharedScriptsWithOneTableLanguage) {
    const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
        {"नया फ़ोल्डर", "hin"},
        {"नमस्ते दुनिया ok", "hin"},
        {"مرحبا بالعالم", "ara"},
        {"گ", "fas"},
        {"سلام دنیا", "fas"},
        {"اردو میں لکھا ہے", "urd"},
        {"ځای", "und"},  // Pashto ځ
        {"Hello world", std::nullopt},
        {"Привет, мир", std::nullopt},
        {"the word नमस्ते in English", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, language] : cases) {
        EXPECT_EQ(ScriptAwareLanguageDetector::likeliest_by_shared_script(text), language) << text;
    }
}

TEST(SourceCodeTest, Table) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"cmn", "zh-CN"}, {"zho", "zh-CN"}, {"eng", "en"}, {"jpn", "ja"}, {"heb", "he"}, {"nor", "no"},
        {"msa", "ms"},    {"ind", "id"},    {"bul", "en"}, {"und", "en"}, {"ENG", "en"}, {std::nullopt, "en"},
    };
    for (const auto& [iso, code] : cases) EXPECT_EQ(source_code_for(iso), code) << iso.value_or("<none>");
}

TEST(LanguagePairTest, SpecifiedIsTakenAsGiven) {
    const FixedDetector never(std::string("jpn"));
    EXPECT_EQ(detect_language_pair("whatever", SpecifiedLanguage{"ja", "en"}, never), Pair("ja", "en"));
    EXPECT_EQ(detect_language_pair("x", SpecifiedLanguage{"", " fr "}, never), Pair("", " fr "));
}

TEST(LanguagePairTest, AutoPicksTheTargetByBaseLanguage) {
    struct Case {
        std::optional<std::string> detected;
        std::string primary;
        std::string secondary;
        Pair pair;
    };
    const std::vector<Case> cases = {
        {"zho", "zh-CN", "en", {"zh-CN", "en"}},
        {"eng", "zh-CN", "en", {"en", "zh-CN"}},
        {"jpn", "zh-CN", "en", {"ja", "zh-CN"}},
        {"zho", "zh-TW", "en", {"zh-CN", "en"}},
        {"zho", "zh_CN", "en", {"zh-CN", "en"}},
        {"zho", "ZH-CN", "en", {"zh-CN", "ZH-CN"}},
        {std::nullopt, "en", "ja", {"en", "ja"}},
        {"bul", "zh-CN", "en", {"en", "zh-CN"}},
        {"eng", "en", "en-GB", {"en", "en-GB"}},
    };
    for (const auto& c : cases) {
        const FixedDetector detector(c.detected);
        EXPECT_EQ(detect_language_pair("t", AutoLanguage{c.primary, c.secondary}, detector), c.pair)
            << c.detected.value_or("<none>") << " " << c.primary;
    }
}

TEST(LanguagePairTest, WithTheRealDetector) {
    const AutoLanguage mode{"zh-CN", "en"};
    EXPECT_EQ(detect_language_pair("我们明天早上九点在公司门口见面。", mode), Pair("zh-CN", "en"));
    EXPECT_EQ(detect_language_pair("See you tomorrow morning at nine in front of the office.", mode),
              Pair("en", "zh-CN"));
    EXPECT_EQ(detect_language_pair("明日の朝九時に会社の前で会いましょう。", mode), Pair("ja", "zh-CN"));
    EXPECT_EQ(detect_language_pair("好", mode), Pair("zh-CN", "en"));
    EXPECT_EQ(detect_language_pair("的", mode), Pair("zh-CN", "en"));
    EXPECT_EQ(detect_language_pair("我爱 New York 和 London 的 pizza", mode), Pair("zh-CN", "en"));
    EXPECT_EQ(detect_language_pair("Das ist ein deutscher Satz über Bäume.", mode), Pair("de", "zh-CN"));
    EXPECT_EQ(detect_language_pair("Fichier introuvable", mode), Pair("fr", "zh-CN"));
}

}  // namespace
}  // namespace zarvi::language
