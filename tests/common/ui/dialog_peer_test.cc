/*
 * Tests DialogPeer, which carries calls, answers and notes as length-prefixed JSON objects over a
 * ByteChannel. The fixture joins two channel ends in one process; Serve runs the program's end on
 * its own thread, calling ServeOne until it fails. The tests cover calls nested in both
 * directions, notes arriving while a call waits, unknown names and throwing handlers answered with
 * error text, a peer closing mid-call, and framing errors. TearDown must close the library's end
 * before joining the thread, because only that end's closing stops the serving loop.
 */
#include "common/ui/dialog_peer.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/platform/helper_process.h"

namespace comm {
namespace ui {
namespace {

// The two ends of a conversation in one process: the library's end on the
// test's thread, the program's end serving on a thread of its own.
class DialogPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(platform::ByteChannel::Pair(&library_end_, &program_end_, &error))
        << error;
  }

  void TearDown() override {
    library_end_.Close();
    // Joining before Close would wait forever, since the program's loop only ends when ServeOne
    // fails on the closed channel.
    if (program_.joinable()) program_.join();
  }

  // Serves calls with `handlers` until the library's end closes.
  void Serve(std::function<DialogPeer::Handlers(DialogPeer*)> make) {
    // The handlers are built inside the thread by `make`, so they can capture the peer, which
    // lives on that thread's stack.
    program_ = std::thread([this, make] {
      DialogPeer peer(&program_end_);
      const DialogPeer::Handlers handlers = make(&peer);
      std::string error;
      // Each ServeOne handles one incoming message and returns false with a reason in `error` once
      // the channel fails; the reason is kept in program_error_.
      while (peer.ServeOne(handlers, &error)) {
      }
      program_error_ = error;
      // Closing this end after the loop means a call still pending on the library side fails
      // instead of waiting.
      program_end_.Close();
    });
  }

  platform::ByteChannel library_end_;
  platform::ByteChannel program_end_;
  std::thread program_;
  std::string program_error_;
};

Json::Value Object(const char* name, const std::string& value) {
  Json::Value object(Json::objectValue);
  object[name] = value;
  return object;
}

// The library calls login. The program's handler sends a note, then calls password back while
// login is still open. The library runs password from the handlers it passed to Call, and password
// calls bulletin on the program while both earlier calls wait. Each side blocks in Call while the
// other runs, so `order` records the nesting exactly.
TEST_F(DialogPeerTest, CallsNestBothWaysAndNotesArriveOnTheWay) {
  std::vector<std::string> order;
  Serve([&order](DialogPeer* peer) {
    DialogPeer::Handlers handlers;
    handlers["login"] = [peer, &order](const Json::Value& args) {
      order.push_back("login " + args["mode"].asString());
      std::string error;
      // The library's note handler receives the note's name under "note" next to the object's own
      // members, which gives "log: drawing".
      peer->Note("log", Object("text", "drawing"), &error);
      Json::Value answer;
      // The operator typed a password; the library answers after it has
      // shown a bulletin of its own.
      const bool asked = peer->Call("password", Object("user", "op01"), {},
                                    &answer, &error);
      order.push_back("password answered");
      Json::Value result(Json::objectValue);
      result["accepted"] = asked && answer["ok"].asBool();
      return result;
    };
    handlers["bulletin"] = [&order](const Json::Value& args) {
      order.push_back("bulletin " + args["text"].asString());
      return Object("choice", "close");
    };
    return handlers;
  });

  DialogPeer library(&library_end_);
  std::vector<std::string> notes;
  library.set_note_handler([&notes](const Json::Value& note) {
    notes.push_back(note["note"].asString() + ": " + note["text"].asString());
  });
  DialogPeer::Handlers handlers;
  // These handlers answer only calls that arrive while this one Call is waiting for its answer.
  handlers["password"] = [&](const Json::Value& args) {
    order.push_back("password " + args["user"].asString());
    Json::Value shown;
    std::string error;
    EXPECT_TRUE(library.Call("bulletin", Object("text", "公告"), {}, &shown,
                             &error))
        << error;
    EXPECT_EQ("close", shown["choice"].asString());
    Json::Value result(Json::objectValue);
    result["ok"] = true;
    return result;
  };
  Json::Value result;
  std::string error;
  ASSERT_TRUE(library.Call("login", Object("mode", "B1"), handlers, &result,
                           &error))
      << error;
  EXPECT_TRUE(result["accepted"].asBool());
  EXPECT_EQ((std::vector<std::string>{"login B1", "password op01",
                                      "bulletin 公告", "password answered"}),
            order);
  EXPECT_EQ(std::vector<std::string>{"log: drawing"}, notes);
}

// An unknown name or a handler that throws still produces an answer, with "ok" false and the error
// text (the exception's message, for a throw). Call itself returns true, and later calls on the
// same conversation still work.
TEST_F(DialogPeerTest, UnknownCallsAndFailingHandlersAnswerWithATextNotAnEnd) {
  Serve([](DialogPeer*) {
    DialogPeer::Handlers handlers;
    handlers["broken"] = [](const Json::Value&) -> Json::Value {
      throw std::runtime_error("the dialog broke");
    };
    return handlers;
  });
  DialogPeer library(&library_end_);
  Json::Value result;
  std::string error;
  ASSERT_TRUE(library.Call("nosuch", Json::Value(), {}, &result, &error));
  EXPECT_FALSE(result["ok"].asBool());
  EXPECT_EQ("nothing here answers \"nosuch\"", result["error"].asString());
  ASSERT_TRUE(library.Call("broken", Json::Value(), {}, &result, &error));
  EXPECT_EQ("the dialog broke", result["error"].asString());
  // The conversation goes on.
  ASSERT_TRUE(library.Call("nosuch", Json::Value(), {}, &result, &error));
}

TEST_F(DialogPeerTest, AnEndInTheMiddleOfACallFailsIt) {
  Serve([this](DialogPeer*) {
    DialogPeer::Handlers handlers;
    handlers["login"] = [this](const Json::Value&) {
      // Closing the channel from inside the handler means the answer never arrives. The library's
      // Call then fails with the fixed text, and the program's loop ends on its next read or
      // write.
      program_end_.Close();  // as a crash would
      return Json::Value(Json::objectValue);
    };
    return handlers;
  });
  DialogPeer library(&library_end_);
  Json::Value result;
  std::string error;
  EXPECT_FALSE(library.Call("login", Json::Value(), {}, &result, &error));
  EXPECT_EQ("the dialog program ended", error);
}

// A frame is a four-byte big-endian length followed by that many bytes of JSON: "\0\0\0\x05"
// announces the five bytes of "hello", and 0x0A the ten bytes of {"what":1}. The bytes are written
// before Call, so Call reads them as the answer and fails with the text each case names.
TEST(DialogPeer, RefusesWhatIsNoPieceOfTheConversation) {
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"a length beyond any piece", std::string("\x7F\xFF\xFF\xFF", 4),
       "a dialog message announced 2147483647 bytes"},
      {"no JSON", std::string("\0\0\0\x05", 4) + "hello",
       "a dialog message is not a JSON object"},
      {"JSON of no known kind", std::string("\0\0\0\x0A", 4) + "{\"what\":1}",
       "a dialog message of no known kind"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ByteChannel ours;
    platform::ByteChannel theirs;
    std::string error;
    ASSERT_TRUE(platform::ByteChannel::Pair(&ours, &theirs, &error));
    ASSERT_TRUE(theirs.Write(c.bytes, &error));
    DialogPeer peer(&ours);
    Json::Value result;
    EXPECT_FALSE(peer.Call("login", Json::Value(), {}, &result, &error));
    EXPECT_EQ(c.error, error);
  }
}

}  // namespace
}  // namespace ui
}  // namespace comm
