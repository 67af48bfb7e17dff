/*
 * Builds test inputs, JSON values and nested XML, and runs a callable on a thread whose stack size
 * the caller sets.
 */
#include "helpers.h"

#include <gtest/gtest.h>

namespace modelxml_test {

platform::json::bj::value json(std::string_view text) {
  auto v = platform::json::parse(text);
  EXPECT_TRUE(v.has_value()) << "bad test JSON: " << text;
  return v ? std::move(*v) : platform::json::bj::value();
}

std::string nestedDocument(std::size_t depth, std::string_view innermost) {
  std::string doc;
  // Each level adds "<e>" and "</e>", 3 + 4 = 7 bytes.
  doc.reserve(depth * 7 + innermost.size());
  for (std::size_t i = 0; i < depth; ++i) doc += "<e>";
  doc += innermost;
  for (std::size_t i = 0; i < depth; ++i) doc += "</e>";
  return doc;
}

void runOnSmallStack(std::size_t stackBytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stackBytes), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // Passing the address of body is enough, as the join below waits for the thread.
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace modelxml_test
