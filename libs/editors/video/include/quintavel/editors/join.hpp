// The editor of the tool `join`: two or more videos as a list of clip cards, put into playback
// order by the user and joined into one video. The first clip sets the size and frame rate.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/file_list.hpp"
#include "quintavel/editors/media_jobs.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// One clip of the list: its file, the probe job while it runs, the probe's answer (none while
// waiting), and the texture of its first frame once made.
struct JoinClip {
    TextureHandle thumbnail;
    JoinEntrySlot channel;
    std::optional<JoinEntryMessage> info;
    std::filesystem::path path;
};

// Starts the probe of a clip; the real one (`start_join_entry_job`) unless a test says otherwise.
using ClipProbeStart = std::function<JoinEntrySlot(const std::filesystem::path& path)>;

class JoinEditor : public Editor {
public:
    // One clip per path, in the order given, each with its probe started (in the mode, unless
    // `start_probe` starts it).
    JoinEditor(std::vector<std::filesystem::path> paths, const tools::Converters& converters,
               ClipProbeStart start_probe = {}, JobMode jobs = JobMode::Threads);

    MessageId title_id() const override { return MessageId::JoinVideos; }
    std::pair<float, float> window_size() const override { return {560.0F, 520.0F}; }
    void ui(const EditorContext& context) override;
    MessageId apply_label_id() const override { return MessageId::JoinVideosButton; }
    bool is_ready() const override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;
    bool scrolls_itself() const override { return true; }

    // Brings every clip's answer up to date (and makes the thumbnails of arrived pictures).
    void poll_clips(TextureStore* store);
    // Carries out a move of the list (a clip and its neighbour swap places).
    void move_clip(ListMove move);
    // The clips' files in list order: what the join gets.
    std::vector<std::filesystem::path> ordered_inputs() const;

    const std::vector<JoinClip>& clips() const { return clips_; }

private:
    void poll_clip(TextureStore* store, JoinClip& clip, std::size_t index);

    std::vector<JoinClip> clips_;
    tools::Converters converters_;
};

}  // namespace quintavel::editors
