#pragma once

// For tests only: one story that every directory must tell the same way.
// One side publishes "_orvanto-screen._tcp" with a TXT record; the other
// browses the type, resolves what it finds, gets the same items in the same
// order, and sees the record change in place.

#include "platform/discovery/ServiceDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

namespace orvanto {

// Items as text in failure messages: key, "=" and the value, each in quotes.
inline void PrintTo(const TxtRecord& record, std::ostream* out) {
    *out << "{";
    for (const auto& item : record.items) {
        *out << " \"" << item.key;
        if (item.value)
            *out << "=" << std::string(item.value->begin(), item.value->end());
        *out << "\"";
    }
    *out << " }";
}

} // namespace orvanto

namespace orvanto::scenario {

inline const std::string type = "_orvanto-screen._tcp";
inline const std::string name = "Orvanto scenario";
inline constexpr std::uint16_t port = 47123;

inline TxtRecord bytes(std::initializer_list<std::pair<std::string, std::optional<std::string>>> items) {
    TxtRecord record;
    for (const auto& [key, value] : items)
        record.items.push_back(
            {key, value ? std::optional<TxtRecord::Bytes>(TxtRecord::Bytes(value->begin(), value->end())) : std::nullopt});
    return record;
}

// Neither in key order nor in its reverse, with a flag and an empty value,
// so that a reader that sorts, reverses or drops items shows.
inline TxtRecord firstTxt() {
    return bytes({{"ips", "tb:169.254.20.31,wifi:192.168.1.40"}, {"ver", "1"}, {"io", "0a1b2c3d"},
                  {"flag", std::nullopt}, {"dev", "mac"}, {"empty", ""}});
}

inline TxtRecord updatedTxt() {
    return bytes({{"ver", "1"}, {"aud", "1"}, {"ips", "eth:10.0.0.7"}, {"io", "0a1b2c3d"}});
}

// The publishing side, in this process or another.
class Announcer {
public:
    virtual ~Announcer() = default;
    // Publishes `name` with firstTxt() on `port`.
    virtual void publish() = 0;
    // Replaces the record with updatedTxt().
    virtual void update() = 0;
};

inline void publishFindResolveUpdate(ServiceDirectory& directory, MainQueue& queue, Announcer& announcer,
                                     std::chrono::seconds patience) {
    std::optional<ServiceDirectory::FoundService> found;
    std::optional<ServiceDirectory::Failure> failure;
    auto browse = directory.browse(type, {.found = [&](const auto& s) {
                                              if (s.name == name)
                                                  found = s;
                                          },
                                          .removed = {},
                                          .failed = [&](const auto& f) { failure = f; },
                                          .offline = {}});
    announcer.publish();
    ASSERT_TRUE(queue.runUntil([&] { return found || failure; }, patience)) << "the service was never found";
    ASSERT_FALSE(failure) << failure->message;
    EXPECT_EQ(found->type, type);

    std::optional<ServiceDirectory::ResolvedService> resolved;
    std::optional<std::optional<TxtRecord>> updated;
    auto resolution = directory.resolve(*found, patience,
                                        {.resolved = [&](const auto& r) { resolved = r; },
                                         .txtUpdated = [&](const auto& txt) { updated = txt; },
                                         .failed = [&](const auto& f) { failure = f; }});
    ASSERT_TRUE(queue.runUntil([&] { return resolved || failure; }, patience + std::chrono::seconds(1)));
    ASSERT_FALSE(failure) << failure->message;
    EXPECT_EQ(resolved->service, *found);
    EXPECT_EQ(resolved->port, port);
    EXPECT_EQ(resolved->addresses, std::vector<std::string>{"127.0.0.1"});
    ASSERT_TRUE(resolved->txt);
    EXPECT_EQ(*resolved->txt, firstTxt());
    EXPECT_FALSE(updated) << "nothing changed yet";

    announcer.update();
    ASSERT_TRUE(queue.runUntil([&] { return updated.has_value(); }, patience)) << "the update was never seen";
    ASSERT_TRUE(*updated);
    EXPECT_EQ(**updated, updatedTxt());
    EXPECT_FALSE(failure);
}

} // namespace orvanto::scenario
