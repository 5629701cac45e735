// Values kept by a GUI context: one per kind and context, made on first use, gone with the context.
#include "headless_gui.hpp"
#include "quintavel/ui/context_values.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

namespace quintavel::ui {
namespace {

struct Counter {
    int count = 0;
};

// Notes its end in a list shared with the test.
struct Witness {
    std::shared_ptr<std::vector<std::string>> ended = std::make_shared<std::vector<std::string>>();
    std::string name;
    Witness() = default;
    Witness(const Witness&) = delete;
    Witness& operator=(const Witness&) = delete;
    ~Witness() {
        if (!name.empty()) ended->push_back(name);
    }
};

TEST(ContextValues, EachContextHasItsOwnValueOfEachKind) {
    testing::HeadlessGui first(400, 300);
    testing::HeadlessGui second(400, 300);
    first.use();
    ++context_value<Counter>().count;
    ++context_value<Counter>().count;
    EXPECT_EQ(context_value<Counter>().count, 2);
    EXPECT_EQ(context_value<Counter>(first.context()).count, 2);
    second.use();
    EXPECT_EQ(context_value<Counter>().count, 0) << "a new value for another context";
    ++context_value<Counter>().count;
    EXPECT_EQ(context_value<Counter>(first.context()).count, 2);
    EXPECT_EQ(context_value<Counter>(second.context()).count, 1);
    EXPECT_EQ(context_value<std::string>(), "") << "another kind is another value";
    context_value<std::string>() = "second";
    EXPECT_EQ(context_value<std::string>(second.context()), "second");
    EXPECT_EQ(context_value<std::string>(first.context()), "");
}

TEST(ContextValues, TheValuesEndWithTheirContext) {
    auto ended = std::make_shared<std::vector<std::string>>();
    testing::HeadlessGui staying(400, 300);
    context_value<Witness>().ended = ended;
    context_value<Witness>().name = "staying";
    {
        testing::HeadlessGui ending(400, 300);
        context_value<Witness>().ended = ended;
        context_value<Witness>().name = "ending";
        ++context_value<Counter>().count;
        EXPECT_TRUE(ended->empty());
    }
    EXPECT_EQ(*ended, std::vector<std::string>{"ending"});

    // A context made now, perhaps where the ended one was, starts with nothing.
    testing::HeadlessGui next(400, 300);
    EXPECT_EQ(context_value<Counter>().count, 0);
    EXPECT_EQ(context_value<Witness>().name, "");
    staying.use();
    EXPECT_EQ(context_value<Witness>().name, "staying");
}

}  // namespace
}  // namespace quintavel::ui
