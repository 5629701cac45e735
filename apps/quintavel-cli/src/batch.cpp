// run_batch: a file-making command from its arguments to its exit status. It puts the parts in
// order: the work (batch_work.cpp), the inputs, the jobs (batch_jobs.cpp, batch_pool.cpp), Ctrl+C
// (batch_interrupt.cpp) and the report (batch_results.cpp).
#include "batch.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <variant>

#include "quintavel/platform/exit_memory.hpp"

#include "batch_jobs.hpp"
#include "dispatch.hpp"
#include "expand.hpp"
#include "params_file.hpp"

namespace quintavel::cli {

namespace fs = std::filesystem;

namespace {

// How far the heap grows at a time during a job over all inputs.
constexpr std::size_t HEAP_STEP = std::size_t{32} << 20;
// Blocks from this size up come straight from the kernel.
constexpr std::size_t OWN_MAPPING_BYTES = std::size_t{4} << 20;
// A transparent huge page.
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
// Blocks of this size come from the heap.
constexpr std::size_t HEAP_BLOCK = 60000;

// Taken for good by grow_heap_in_huge_pages.
void* heap_filler = nullptr;

// A job over all inputs (a merge of a hundred small PDFs) builds megabytes of small objects on
// the heap. The heap grows now by one large step, and from the first huge-page boundary in it
// on, the step is backed by huge pages where the system gives them on request (transparent huge
// pages in "madvise" mode): its memory then comes in with one page fault per 2 MiB instead of one
// per 4 KiB, and in a virtual machine those faults are much of such a job's time. The memory
// before that boundary is taken by one block that is never used, so that what the job allocates
// lands in the huge pages. Nothing else is touched; without huge pages only the step is larger.
void grow_heap_in_huge_pages() {
    if (heap_filler != nullptr) return;
    if (::mallopt(M_MMAP_THRESHOLD, static_cast<int>(OWN_MAPPING_BYTES)) == 0 ||
        ::mallopt(M_TOP_PAD, static_cast<int>(HEAP_STEP)) == 0)
        return;
    char* const before = static_cast<char*>(::sbrk(0));
    if (before == reinterpret_cast<char*>(-1)) return;
    // Blocks until the top of the heap no longer holds one and it grows (by the step, as set).
    std::array<void*, 8> blocks{};
    std::size_t taken = 0;
    while (taken < blocks.size() && ::sbrk(0) == before) blocks[taken++] = std::malloc(HEAP_BLOCK);
    for (std::size_t i = 0; i < taken; ++i) std::free(blocks[i]);
    char* const after = static_cast<char*>(::sbrk(0));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(before) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(after) & ~(HUGE_PAGE - 1);
    if (after <= before || last <= first) return;
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    heap_filler = std::malloc(first - reinterpret_cast<std::uintptr_t>(before));
}

}  // namespace

std::expected<std::uint8_t, CliError> run_batch(const CliArgs& args, std::ostream& out, std::ostream& err) {
    // The Ctrl+C handler first, before anything that takes time (converter discovery may run
    // FFmpeg for seconds), so that an interrupt at any moment before the jobs start cancels them.
    // It also replaces an ignored SIGINT (a program started in the background by a script).
    const platform::CancelFlag interrupted;
    set_interrupt_flag(interrupted);
    install_interrupt_handler();
    emergency::forget_all();
    // The process ends with the batch: what the work builds is left to the end of the process.
    platform::leave_memory_to_exit();

    // The work, with its parameters file.
    auto chosen = batch_work_for(args);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    BatchWork prepared = std::move(*chosen);
    if (args.params && prepared.kind == BatchWork::Kind::Edit && args.command != CliCommand::run &&
        args.command != CliCommand::strip) {
        auto from_file = edit_from_params_file(*args.params, prepared.edit);
        if (!from_file) return std::unexpected(std::move(from_file.error()));
        prepared.edit = std::move(*from_file);
    }
    const BatchWork work = std::move(prepared);
    const bool joins = work.kind == BatchWork::Kind::Edit && ops::catalogue_entry(work.edit).joins_files;
    if (joins) grow_heap_in_huge_pages();

    // The inputs.
    const ExpandRule rule = work.kind == BatchWork::Kind::Zip ? ExpandRule::KeepFolders
                            : args.recursive                  ? ExpandRule::Recursive
                                                              : ExpandRule::Files;
    // Joining a PDF with itself is a real request (a duplex scan, a form filled twice).
    const Repeats repeats = work.kind == BatchWork::Kind::Edit && std::holds_alternative<ops::PdfMerge>(work.edit)
                                ? Repeats::Keep
                                : Repeats::Drop;
    auto expanded = expand_inputs(args.files, rule, repeats);
    if (!expanded) return std::unexpected(input_cli_error(expanded.error()));
    const std::vector<fs::path> inputs = std::move(*expanded);

    // The output folder.
    if (args.out) {
        std::error_code ec;
        fs::create_directories(fs::path(*args.out), ec);
        if (ec) {
            return std::unexpected(CliError{"cannot make " + *args.out + ": " + ec.message(), nullptr,
                                            std::string(KIND_OUTPUT), EXIT_FAILED});
        }
    }

    // Converters and the console.
    const tools::Converters converters = discover_converters();

    BatchConsole console{err};
    console.show_lines = !args.quiet;
    console.live = stderr_is_terminal(err);
    console.total = inputs.size();

    std::vector<FileResult> results;
    if (work.kind == BatchWork::Kind::Zip || joins) {
        // One job over all inputs, on this thread.
        if (!inputs.empty()) {
            FileResult file = run_joined_job(args, work, inputs, converters, interrupted);
            console.print_status_line(result_line_text(file));
            results.push_back(std::move(file));
        }
    } else {
        results = run_each_input(args, work, inputs, converters, interrupted, console);
    }

    if (console.show_lines) console.clear_live_line();
    return report_batch(args, work, std::move(results), inputs.size(), interrupted, console, out, err);
}

}  // namespace quintavel::cli
