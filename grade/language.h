/*
 * language.h - the language of every message meant for people: Italian or
 * English, through GNU gettext and the grader's own catalog. It is chosen
 * from the environment's variables (LANGUAGE, LC_ALL, LC_MESSAGES, LANG,
 * the first one set), not from the locale the C library can load, so that
 * an Italian teacher reads Italian whether or not the Italian locale is
 * installed; --lang chooses it outright. How numbers are written never
 * changes ("0.05 s"), and the names that tools read (JSON, CSV and JUnit
 * fields, outcome codes) are the same in every language.
 */
#ifndef TAVEX_GRADE_LANGUAGE_H
#define TAVEX_GRADE_LANGUAGE_H

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace grade {

enum class ui_language : uint8_t { en, it };

/* The language named "en" or "it"; none for another name. This function
 * can't fail. */
std::optional<ui_language> language_named(std::string_view name);

/* The language the environment asks for: Italian when the first of
 * LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG that is set and
 * not empty names Italian ("it", "it_IT.UTF-8", "it_CH"), else English.
 * get reads a variable (getenv, or a test's). This function can't fail. */
ui_language language_of_environment(const char *(*get)(const char *name));

/* Makes every later tr() answer in lang, from the catalogs under
 * data_dir/locale; English needs none. Call it before any thread starts:
 * it sets the process's LANGUAGE and its locale's messages and
 * characters (never its numbers). Returns false when the catalog cannot
 * be used: the messages then stay English. */
bool use_language(ui_language lang, const std::string &data_dir);

/* The message english in the language in use; english itself when it has
 * no translation. The string is the catalog's, never freed. This function
 * can't fail. */
const char *tr(const char *english);

/* The message of count things in the language in use: singular (count 1
 * in English) or plural, as the catalog's plural forms choose; English
 * when it has no translation. The string is the catalog's or one of the
 * two given, never freed. This function can't fail. */
const char *trn(const char *singular, const char *plural, unsigned long count);

/* english itself: marks a message for the catalog where it is written but
 * not yet translated (the literal of a table), so that xgettext finds it;
 * tr() translates it where it is shown. This function can't fail. */
constexpr const char *tr_noop(const char *english) { return english; }

/* pattern with each "{}" in turn replaced by the next of args: the words
 * of a translated message whose order a language may change. Allocation
 * failure throws std::bad_alloc; nothing else can fail. */
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

} // namespace grade

#endif /* TAVEX_GRADE_LANGUAGE_H */
