// The language of the grader's messages: chosen from the environment's
// variables in their usual order, whatever locales are installed, and
// messages whose words a language may reorder.
#include "language.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

std::map<std::string, std::string> variables;

const char *lookup(const char *name)
{
    const auto at = variables.find(name);
    return at == variables.end() ? nullptr : at->second.c_str();
}

struct environment_case {
    std::map<std::string, std::string> set;
    grade::ui_language expected;
};

TEST(Language, IsItalianWhenTheFirstVariableSetNamesItalian)
{
    using grade::ui_language;
    const environment_case table[] = {
        {{}, ui_language::en},
        {{{"LANG", "it_IT.UTF-8"}}, ui_language::it},
        {{{"LANG", "C.UTF-8"}}, ui_language::en},
        {{{"LC_MESSAGES", "it_CH"}, {"LANG", "en_US.UTF-8"}}, ui_language::it},
        {{{"LC_ALL", "en_GB.UTF-8"}, {"LC_MESSAGES", "it_IT"}}, ui_language::en},
        {{{"LANGUAGE", "it:en"}, {"LC_ALL", "C"}}, ui_language::it},
        {{{"LANGUAGE", ""}, {"LANG", "it_IT@euro"}}, ui_language::it},
        {{{"LANG", "ita"}}, ui_language::en},
        {{{"LANG", "it"}}, ui_language::it},
    };
    for (const environment_case &c : table) {
        variables = c.set;
        std::string shown;
        for (const auto &[name, value] : c.set)
            shown.append(name).append("=").append(value).append(" ");
        SCOPED_TRACE(shown);
        EXPECT_EQ(grade::language_of_environment(lookup), c.expected);
    }
}

TEST(Language, NamesAreItAndEnAlone)
{
    EXPECT_EQ(grade::language_named("it"), grade::ui_language::it);
    EXPECT_EQ(grade::language_named("en"), grade::ui_language::en);
    EXPECT_FALSE(grade::language_named("IT").has_value());
    EXPECT_FALSE(grade::language_named("").has_value());
}

TEST(Language, FillPutsEachWordInItsPlaceInTurn)
{
    EXPECT_EQ(grade::fill("{} of {}", {"7.50", "10.00"}), "7.50 of 10.00");
    EXPECT_EQ(grade::fill("no hole", {"x"}), "no hole");
    EXPECT_EQ(grade::fill("{} and {}", {"one"}), "one and {}");
    EXPECT_EQ(grade::fill("{}{}", {"{}", "b"}), "{}b") << "a word is never filled itself";
}

} // namespace
