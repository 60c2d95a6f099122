#ifndef COMMON_CODEC_NEAREST_H_
#define COMMON_CODEC_NEAREST_H_

#include <string>
#include <vector>

namespace comm {

// The word of `known` nearest to `word` by edit distance, letter case
// ignored, a swap of two neighbouring letters counting as one edit; empty
// when none is close enough to be a misspelling of it (more than a third of
// its letters, and more than two, wrong).
std::string NearestWord(const std::string& word,
                        const std::vector<std::string>& known);

}  // namespace comm

#endif  // COMMON_CODEC_NEAREST_H_
