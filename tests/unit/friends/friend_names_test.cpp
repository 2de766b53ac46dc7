// The stored friends list: split, parsed (no duplicates, sorted), joined and looked up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/friends/friend_names.h"

namespace tarnwick {
namespace {

using Names = std::vector<std::string>;

// Pieces are trimmed and blank ones dropped, so stray commas never produce an empty friend.
TEST(FriendNames, SplitKeepsStoredOrder) {
    EXPECT_EQ(split_friend_names("  Wraith , ,Ember,,  Ghost  ,"),
              (Names{"Wraith", "Ember", "Ghost"}));
    EXPECT_EQ(split_friend_names(""), Names{});
    EXPECT_EQ(split_friend_names(" , ,"), Names{});
    // No sorting and no folding of letter case: the list is shown as stored.
    EXPECT_EQ(split_friend_names("zed,Alpha,alpha"), (Names{"zed", "Alpha", "alpha"}));
    EXPECT_EQ(join_friend_names({"Wraith", "Ember", "Ghost"}), "Wraith,Ember,Ghost");
    EXPECT_EQ(join_friend_names({}), "");
}

TEST(FriendNames, ParsedListIsDedupedAndSorted) {
    // "alpha" comes first and wins over " ALPHA ". Sorting ignores case: by byte value "Bravo"
    // would come before "alpha".
    auto names = parse_friend_names(" zed ,alpha,,Bravo, ALPHA ,  ");
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Bravo", "zed"}));
    EXPECT_EQ(join_friend_names(names), "alpha,Bravo,zed");
    EXPECT_TRUE(parse_friend_names("").empty());
    // Inserts at the sorted position, so the list needs no new sort.
    insert_friend(names, "charlie");
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Bravo", "charlie", "zed"}));
    EXPECT_TRUE(has_friend(names, "CHARLIE"));
    // A lookup matches the whole name, not a prefix.
    EXPECT_FALSE(has_friend(names, "char"));
    // The comma inside the name acts as a separator, which is why such names cannot be stored.
    EXPECT_EQ(parse_friend_names(join_friend_names({"Smith, J"})).size(), 2u);
}

TEST(FriendNames, SplitSortJoinAndExactLookup) {
    std::vector<std::string> names = split_friend_names(" bob, Alpha,,alpha ,  ,Carl");
    EXPECT_EQ(names, (std::vector<std::string>{"bob", "Alpha", "alpha", "Carl"}));
    // Sorting alone removes nothing: both spellings of alpha survive, unlike in
    // parse_friend_names.
    sort_friend_names(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "bob", "Carl"}));
    EXPECT_EQ(join_friend_names(names), "Alpha,alpha,bob,Carl");
    EXPECT_TRUE(split_friend_names("").empty());
    // The exact lookup tells the two spellings apart, where has_friend treats them as one.
    EXPECT_TRUE(has_friend_exactly({"alpha"}, "alpha"));
    EXPECT_FALSE(has_friend_exactly({"alpha"}, "Alpha"));
}

}  // namespace
}  // namespace tarnwick
