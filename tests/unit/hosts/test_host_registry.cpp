// The hosts register themselves: a program that links the hosts finds each by its
// name, though nothing names a host's symbol (here neither), and the window is the
// default. A host file left out of the link (as an archive member nothing names
// would be) is missing here.
#include "machine/host.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(HostRegistry, EveryHostIsFoundByItsName)
{
    for (const char* name : {"window", "headless"}) {
        const Host* h = host_named(name);
        ASSERT_NE(h, nullptr) << name;
        EXPECT_STREQ(h->name, name);
        EXPECT_NE(h->open, nullptr);
        EXPECT_NE(h->pump, nullptr);
        EXPECT_NE(h->ticks, nullptr);
        EXPECT_NE(h->close, nullptr);
    }
    EXPECT_EQ(host_named("teletype"), nullptr);
    EXPECT_EQ(host_named(""), nullptr);
}

TEST(HostRegistry, TheWindowIsTheDefault)
{
    ASSERT_NE(host_default(), nullptr);
    EXPECT_STREQ(host_default()->name, "window");
    EXPECT_EQ(host_names_in_words(), "neither window nor headless");
}

// Without a host in use, the machine's pump and clock say so and do nothing.
TEST(HostRegistry, NoHostInUseIsNoPump)
{
    machine_use_host(nullptr);
    EXPECT_FALSE(machine_pump(HostWait::poll));
    uint32_t ticks = 7;
    EXPECT_FALSE(machine_ticks(ticks));
    EXPECT_EQ(ticks, 7u);
}
