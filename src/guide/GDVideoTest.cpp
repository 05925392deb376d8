#include "guide/GDVideo.hpp"

#include "foundation/Prodotto.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace orvanto {
namespace {

TEST(GDVideo, NineDistinctSlugsWithTheirDurationsAndLinks) {
    std::set<std::string_view> slug;
    std::vector<std::string_view> durate;
    for (GDVideo video : GDVideo::allCases) {
        slug.insert(video.rawValue());
        durate.push_back(video.duration());
        EXPECT_EQ(video.titleKey(), "guide.video." + std::string(video.rawValue()));
        EXPECT_EQ(video.shortURL(), std::string(Prodotto::sitoWeb) + "/v/" + std::string(video.rawValue()));
    }
    EXPECT_EQ(slug.size(), 9u);
    EXPECT_EQ(durate, (std::vector<std::string_view>{"3:44", "3:21", "2:25", "2:51", "2:45", "1:49", "2:14", "2:48",
                                                     "2:53"}));
    EXPECT_EQ(GDVideo(GDVideo::iosScreen).rawValue(), "ipad-second-screen");
    EXPECT_EQ(GDVideo(GDVideo::assistants).rawValue(), "ai-assistants");
}

} // namespace
} // namespace orvanto
