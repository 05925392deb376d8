#include "platform/clipboard/Clipboard.hpp"
#include "platform/clipboard/TestClipboardClient.hpp"
#include "platform/displays/TestXServer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using testclipboard::Incollatore;
using testclipboard::Proprietario;

class ClipboardX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running()) GTEST_SKIP() << server.failure();
        clipboard = Clipboard::x11(server.name());
    }

    // A read through the layer, waited for; the owner's notices that came
    // before it have been handled by then.
    Clipboard::Offer read() {
        std::promise<Clipboard::Offer> answered;
        auto future = answered.get_future();
        clipboard->read({1000, {}}, [&](Clipboard::Offer offer) { answered.set_value(std::move(offer)); });
        EXPECT_EQ(future.wait_for(5s), std::future_status::ready);
        return future.get();
    }

    bool countReaches(std::uint64_t wanted) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (clipboard->changeCount() < wanted && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        return clipboard->changeCount() >= wanted;
    }

    TestXServer server{TestXServer::Kind::xvfb, "640x480x24"};
    std::unique_ptr<Clipboard> clipboard;
};

// The server tells a client of its own claim too; counted once, a written
// text would come back at the next poll as somebody else's copy.
TEST_F(ClipboardX11Test, OurOwnClaimCountsOnceAndAnotherOwnerOnce) {
    const std::uint64_t before = clipboard->changeCount();
    clipboard->write("nostro");
    EXPECT_EQ(clipboard->changeCount(), before + 1) << "moved before write() returns";

    // Served by us once the claim, which follows the write on the
    // clipboard's thread, is made: until then nobody answers.
    Incollatore incollatore(server.name());
    const auto limit = std::chrono::steady_clock::now() + 10s;
    auto pasted = incollatore.chiedi("UTF8_STRING");
    while (!pasted && std::chrono::steady_clock::now() < limit) pasted = incollatore.chiedi("UTF8_STRING");
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->dati, "nostro");

    Proprietario editor(server.name());
    ASSERT_TRUE(editor.copia(testclipboard::testo("altrui")));
    ASSERT_TRUE(countReaches(before + 2));
    EXPECT_EQ(read().text, "altrui");
    EXPECT_EQ(clipboard->changeCount(), before + 2);
}

TEST_F(ClipboardX11Test, AnOwnerThatGoesAwayIsAChange) {
    auto editor = std::make_unique<Proprietario>(server.name());
    ASSERT_TRUE(editor->copia(testclipboard::testo("di passaggio")));
    EXPECT_EQ(read().text, "di passaggio");
    const std::uint64_t before = clipboard->changeCount();
    editor.reset();
    EXPECT_TRUE(countReaches(before + 1));
    EXPECT_FALSE(read().text) << "nobody owns the clipboard";
}

TEST_F(ClipboardX11Test, WhileWeOwnTheClipboardReadsAnswerFromMemory) {
    clipboard->write("in memoria");
    EXPECT_EQ(read().text, "in memoria");
    const std::uint64_t before = clipboard->changeCount();
    Proprietario editor(server.name());
    ASSERT_TRUE(editor.copia(testclipboard::testo("altrui")));
    // The notice of the new owner comes after the clipboard was taken from us.
    ASSERT_TRUE(countReaches(before + 1));
    EXPECT_EQ(read().text, "altrui") << "taking the clipboard from us ends our claim";
    EXPECT_EQ(editor.chieste("UTF8_STRING"), 1);
}

// The claim follows the write on the clipboard's thread. A program that
// copies in between (here while it holds the server, so that the claim must
// wait) copied last, and keeps the clipboard.
TEST_F(ClipboardX11Test, AProgramThatCopiesBeforeOurClaimKeepsTheClipboard) {
    testclipboard::Client editor(server.name());
    ASSERT_FALSE(editor.broken());
    xcb_grab_server(editor.c_);
    std::free(xcb_get_input_focus_reply(editor.c_, xcb_get_input_focus(editor.c_), nullptr));
    clipboard->write("nostro");
    xcb_set_selection_owner(editor.c_, editor.window_, editor.clipboard_, XCB_CURRENT_TIME);
    xcb_ungrab_server(editor.c_);
    xcb_flush(editor.c_);

    read(); // queued behind the claim, which is over by its answer
    std::unique_ptr<xcb_get_selection_owner_reply_t, testclipboard::FreeEvent> owner(xcb_get_selection_owner_reply(
        editor.c_, xcb_get_selection_owner(editor.c_, editor.clipboard_), nullptr));
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->owner, editor.window_);
    EXPECT_FALSE(read().text) << "our text is no longer answered from memory (this editor answers nobody)";
}

// An owner that stalls in a transfer may write its next chunk long after
// the read was given up, while the next read is in the middle of its own.
TEST_F(ClipboardX11Test, AChunkOfATransferGivenUpNeverReachesTheNextRead) {
    Proprietario lento(server.name());
    auto offerta = testclipboard::aPezzi(std::string(10000, 'x'), 10000);
    offerta.fermoDopo = 0;
    ASSERT_TRUE(lento.copia(offerta));
    ASSERT_TRUE(countReaches(1));
    EXPECT_FALSE(read().text) << "given up: the owner never sent a chunk";

    Proprietario editor(server.name());
    const std::string nuovo(10000, 'y');
    offerta = testclipboard::aPezzi(nuovo, 10000);
    offerta.fermoDopo = 1;
    ASSERT_TRUE(editor.copia(offerta));
    ASSERT_TRUE(countReaches(2));
    std::promise<Clipboard::Offer> answered;
    auto future = answered.get_future();
    clipboard->read({20000, {}}, [&](Clipboard::Offer offer) { answered.set_value(std::move(offer)); });
    const auto attendi = [](const std::function<bool()>& fatto) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!fatto() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        return fatto();
    };
    // The new transfer is under way; the stalled owner goes on, then the new one.
    ASSERT_TRUE(attendi([&] { return editor.pezzi() == 1; }));
    lento.riprendi();
    ASSERT_TRUE(attendi([&] { return lento.pezzi() >= 1; }));
    editor.riprendi();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    const auto letto = future.get();
    ASSERT_TRUE(letto.text);
    EXPECT_EQ(letto.text->size(), nuovo.size());
    EXPECT_EQ(*letto.text, nuovo) << "no chunk of the given-up transfer";
}

TEST(ClipboardWithoutServerTest, ReadsAnswerEmptyAndWritesStillCount) {
    auto clipboard = Clipboard::x11("/nonexistent/socket:9");
    std::promise<Clipboard::Offer> answered;
    clipboard->read({1000, {}}, [&](Clipboard::Offer offer) { answered.set_value(std::move(offer)); });
    auto future = answered.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(future.get().text);
    clipboard->write("x");
    EXPECT_EQ(clipboard->changeCount(), 1u);
}

} // namespace
} // namespace orvanto
