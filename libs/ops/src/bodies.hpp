// The bodies of the edits, called by run_edit after its input checks. Each returns the one path
// it made (a file, or a folder of several files) or an edit error.
#pragma once

#include <filesystem>
#include <span>

#include "quintavel/ops/edit.hpp"

namespace quintavel::ops {

using Path = std::filesystem::path;
using Paths = std::span<const std::filesystem::path>;

// PDF pages, split, merge and redaction.
EditResult<Path> run_pdf_pages(const PdfPages& params, const Path& input, const Path& output_dir);
EditResult<Path> run_pdf_split(const PdfSplit& params, const Path& input, const Path& output_dir,
                               const platform::CancelFlag& cancel);
EditResult<Path> run_pdf_merge(const PdfMerge& params, Paths inputs, const Path& output_dir,
                               const platform::CancelFlag& cancel);
EditResult<Path> run_pdf_redact(const PdfRedact& params, const Path& input, const Path& output_dir,
                                const tools::Converters& converters, const platform::CancelFlag& cancel);

// Every video and sound edit (rows 4 to 20).
EditResult<Path> run_av_edit(const Edit& edit, Paths inputs, const Path& output_dir,
                             const tools::Converters& converters, const platform::CancelFlag& cancel,
                             const platform::ProgressFn& progress);

// Pictures.
EditResult<Path> run_image_crop(const ImageCrop& params, const Path& input, const Path& output_dir,
                                const tools::Converters& converters);
EditResult<Path> run_image_adjust(const ImageAdjust& params, const Path& input, const Path& output_dir,
                                  const tools::Converters& converters);
EditResult<Path> run_image_frame(const ImageFrame& params, const Path& input, const Path& output_dir,
                                 const tools::Converters& converters);
EditResult<Path> run_image_collage(const ImageCollage& params, Paths inputs, const Path& output_dir,
                                   const tools::Converters& converters);
EditResult<Path> run_image_redact(const ImageRedact& params, const Path& input, const Path& output_dir,
                                  const tools::Converters& converters);
EditResult<Path> run_image_annotate(const ImageAnnotate& params, const Path& input, const Path& output_dir,
                                    const tools::Converters& converters, std::span<const platform::FontFace> fonts);
EditResult<Path> run_image_resize(const ImageResize& params, const Path& input, const Path& output_dir,
                                  const tools::Converters& converters);

// Metadata, compression, stripping.
EditResult<Path> run_metadata_change(const MetadataChange& params, const Path& input, const Path& output_dir,
                                     const tools::Converters& converters);
// The warning of a copy that could not be made smaller is added to `warnings`.
EditResult<Path> run_compress(const Compress& params, const Path& input, const Path& output_dir,
                              const tools::Converters& converters, const platform::CancelFlag& cancel,
                              const platform::ProgressFn& progress, std::vector<std::string>& warnings);
EditResult<Path> run_strip_metadata(const StripMetadata& params, const Path& input, const Path& output_dir,
                                    const tools::Converters& converters);

}  // namespace quintavel::ops
