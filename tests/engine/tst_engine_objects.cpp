/*
 * Checks the engine's object factory, its interface lookup, the list of named sources and the
 * property store. Each test makes its own engine and builds objects by kind name. `query<I>`
 * returns an interface that shares the object's ownership. Objects released by their last holder
 * drop out of the senders list, which keeps creation order. `offers` turns a failed query into
 * false, so the interface checks can be written as plain true/false expectations.
 */
#include "engine/engine.h"

#include "support.h"

#include <gtest/gtest.h>

using namespace zj8;

namespace {

// Only `NoInterfaceError` becomes false; any other exception from `query` still fails the test.
template <class I> bool offers(const std::shared_ptr<IMObject>& o) {
    try {
        query<I>(o);
        return true;
    } catch (const NoInterfaceError&) {
        return false;
    }
}

} // namespace

// Each listed kind starts Closed. "MRecorder" is not a known kind, and the empty name is refused
// the same way.
TEST(EngineFactory, CreatesEveryKindAndRefusesUnknownOnes) {
    auto engine = Engine::create();
    for (const char* kind : {"MLive", "MWriter", "MPlaylist", "MSenders", "MRenderer"}) {
        auto o = engine->create(kind);
        ASSERT_NE(o, nullptr) << kind;
        EXPECT_EQ(o->ObjectStateGet(), eMS_Closed) << kind;
    }
    EXPECT_THROW(engine->create("MRecorder"), EngineError);
    EXPECT_THROW(engine->create(""), EngineError);
}

TEST(EngineFactory, QueryGivesTheKindsInterfacesAndThrowsForOthers) {
    auto engine = Engine::create();
    auto live = engine->create("MLive");
    auto writer = engine->create("MWriter");
    auto player = engine->create("MPlaylist");
    auto senders = engine->create("MSenders");

    EXPECT_TRUE(offers<IMDevice>(live));
    EXPECT_TRUE(offers<IMFormat>(live));
    EXPECT_TRUE(offers<IMPreview>(live));
    EXPECT_TRUE(offers<IMPersist>(live));
    EXPECT_TRUE(offers<IMAudio>(live));
    EXPECT_TRUE(offers<IMProps>(live));
    EXPECT_FALSE(offers<IMWriter>(live));
    EXPECT_FALSE(offers<IMPlaylist>(live));

    EXPECT_TRUE(offers<IMWriter>(writer));
    EXPECT_TRUE(offers<IMConfig>(writer));
    EXPECT_TRUE(offers<IMAttributes>(writer));
    EXPECT_TRUE(offers<IMFormat>(writer));
    EXPECT_TRUE(offers<IMProps>(writer));
    EXPECT_FALSE(offers<IMPreview>(writer));

    EXPECT_TRUE(offers<IMPlaylist>(player));
    EXPECT_TRUE(offers<IMFile>(player));
    EXPECT_TRUE(offers<IMFormat>(player));
    EXPECT_TRUE(offers<IMPreview>(player));
    EXPECT_TRUE(offers<IMAudio>(player));
    EXPECT_FALSE(offers<IMDevice>(player));

    EXPECT_TRUE(offers<IMSenders>(senders));
    EXPECT_FALSE(offers<IMFormat>(senders));

    // The interface shares the object's ownership.
    auto device = query<IMDevice>(live);
    // The caller's object handle is dropped, but the device interface still answers, so it keeps
    // the object alive.
    live.reset();
    EXPECT_GT(device->DeviceGetCount(0, "video"), 0);
    // An empty object pointer gives `NoInterfaceError` rather than a crash.
    EXPECT_THROW(query<IMDevice>(std::shared_ptr<IMObject>()), NoInterfaceError);
}

// Only named MLive and MPlaylist objects are listed. The named writer and the unnamed playlist do
// not appear.
TEST(EngineSenders, ListsNamedSourcesInCreationOrder) {
    auto engine = Engine::create();
    auto live = engine->create("MLive");
    auto writer = engine->create("MWriter");
    auto player = engine->create("MPlaylist");
    auto unnamed = engine->create("MPlaylist");
    auto stream = engine->create("MPlaylist");
    auto senders = query<IMSenders>(engine->create("MSenders"));

    stream->ObjectNameSet("PlayConfig"); // named first, created last: creation order wins
    live->ObjectNameSet("Ingest Live");
    player->ObjectNameSet("Video Player");
    writer->ObjectNameSet("a writer is no source");

    ASSERT_EQ(senders->SendersGetCount(), 3);
    EXPECT_EQ(senders->SendersGetByIndex(0).name, "Ingest Live");
    EXPECT_EQ(senders->SendersGetByIndex(1).name, "Video Player");
    EXPECT_EQ(senders->SendersGetByIndex(2).name, "PlayConfig");
    // An index past the end gives an empty name instead of throwing.
    EXPECT_EQ(senders->SendersGetByIndex(3).name, "");
    EXPECT_EQ(senders->SendersGet("Video Player"), player);
    EXPECT_EQ(senders->SendersGet("nobody"), nullptr);

    // The list holds no ownership. Dropping the last handle removes the entry, and "PlayConfig"
    // moves from index 2 to 1.
    player.reset(); // released objects leave the list
    EXPECT_EQ(senders->SendersGetCount(), 2);
    EXPECT_EQ(senders->SendersGetByIndex(1).name, "PlayConfig");
}

// A property that was never set, `stat::error` included on a fresh object, reads as the empty
// string. Any name can be set and read back.
TEST(EngineProps, UnknownNamesReadEmptyAndValuesRoundTrip) {
    auto engine = Engine::create();
    for (const char* kind : {"MLive", "MWriter", "MPlaylist"}) {
        auto props = query<IMProps>(engine->create(kind));
        EXPECT_EQ(props->PropsGet("no::such::property"), "") << kind;
        EXPECT_EQ(props->PropsGet("stat::error"), "") << kind;
        props->PropsSet("preview.drop_frames", "true");
        EXPECT_EQ(props->PropsGet("preview.drop_frames"), "true") << kind;
    }
}
