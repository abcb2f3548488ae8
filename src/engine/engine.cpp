// The engine object: defaults, reset and release, starting, stopping and
// pausing a run, and the terminate notification that ends every started run.
#include "engine/engine.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "engine/stages.h"
#include "media/loader.h"

namespace strella::engine {
namespace {

bool LibrariesLoaded() {
  using namespace media;
  // Reset and ReleaseAll do nothing unless all six libraries are loaded.
  return FFLoader().LibsLoaded({ltAVCodec, ltAVFormat, ltAVUtil, ltSwScale, ltSwResample, ltAVFilter});
}

// The nice level the program was started at (by `nice`, a scheduler, a CI runner).
int StartingNice() {
  // The value is read at the first call and kept for the process.
  static const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));  // the main thread
  return nice;
}

// Idle, lowest, below normal and normal map to SCHED_IDLE, nice 19, 10 and 0,
// never above the level the program was started at: run as root under
// `nice`, normal stays at that level instead of taking the priority back.
void ApplyPriority(TConvertPriority priority) {
  // Linux applies nice to each thread, so using the thread id changes only the conversion thread.
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  // Idle switches the scheduling policy, with the zero priority that policy needs, and leaves nice
  // as it was.
  if (priority == tpIdle) {
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    return;
  }
  const int nice = priority == tpLowest ? 19 : priority == tpLower ? 10 : 0;
  // A higher nice means a lower priority. When started at nice 5, lower gives 10 and normal gives
  // 5.
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), std::max(nice, StartingNice()));
}

void JoinThread(std::thread& thread) {
  // A thread cannot join itself, so in that case it is detached instead of joined.
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // a callback on its own thread released the engine
    return;
  }
  thread.join();
}

TPresetOptionHandler& PresetHandler() {
  static TPresetOptionHandler handler;
  return handler;
}

}  // namespace

void SetPresetOptionHandler(TPresetOptionHandler handler) { PresetHandler() = std::move(handler); }

// Used by the option dispatcher for "target", "apre", "vpre" and "spre".
bool CallPresetOptionHandler(TCustomFFmpeg& engine, const std::string& name, const std::string& value) {
  // With no handler this returns false, and the caller decides what to do.
  if (!PresetHandler()) return false;
  PresetHandler()(engine, name, value);
  return true;
}

std::mutex& PreviewLock() {
  static std::mutex lock;
  return lock;
}

// ---- TConvertThread ----

TConvertThread::TConvertThread(TCustomFFmpeg* engine, TConvertPriority priority)
    : engine_(engine), priority_(priority) {}

TConvertThread::~TConvertThread() { Join(); }

// Only the first call starts the thread. The priority is applied on the new thread itself, before
// the run.
void TConvertThread::Resume() {
  if (started_) return;
  started_ = true;
  thread_ = std::thread([engine = engine_, priority = priority_] {
    ApplyPriority(priority);
    engine->RunConvert();
  });
}

void TConvertThread::Join() { JoinThread(thread_); }

bool TConvertThread::IsCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

// ---- TCustomFFmpeg ----

TCustomFFmpeg::TCustomFFmpeg() : state_(std::make_unique<TEngineState>()) { SetDefaults(); }

// The run is stopped and its threads are gone before the files and tables are freed.
TCustomFFmpeg::~TCustomFFmpeg() {
  StopAndWaitForEnd();
  ReleaseAll();
}

// Both threads are joined before anything is freed, so no thread is still using the state. The
// option contexts are allocated last because ReleaseAll has just freed them.
void TCustomFFmpeg::Reset() {
  if (!LibrariesLoaded()) return;
  JoinFinishedThread();
  JoinThread(terminate_thread_);
  ReleaseAll();
  SetDefaults();
  state_->join = false;
  running_ = false;
  stop_requested_ = false;
  pause_requested_ = false;
  finished_ = false;
  terminated_ = false;
  total_duration_ = -1;
  media::AllocOptionContexts(state_->option_contexts, state_->opt.sws_flags);
}

void TCustomFFmpeg::SetDefaults() {
  TEngineState& s = *state_;
  if (!s.input_files.empty() || !s.output_owned.empty()) ReleaseAll();  // never leak open files
  s.opt = TOptionValues{};
  std::fill(&s.input_files_ts_offset[0], &s.input_files_ts_offset[MAX_FILE_COUNT], 0);
  // The fill covers the whole two-dimensional table, from its first cell to one past its last.
  std::fill(&s.input_files_ts_scale[0][0], &s.input_files_ts_scale[MAX_FILE_COUNT - 1][MAX_STREAMS], 0.0);
  s.input_codecs.clear();
  s.stream_maps.clear();
  s.meta_data_maps.clear();
  for (auto& chain : s.pending_bsfs) chain.clear();
  s.pending_metadata.clear();
  s.output_buffer_size = kDefaultOutputBufferSize;
  s.hook_ranges.clear();
  s.hook_range_index = 0;
  s.hook_action = haContinue;
  s.picture_counter = 0;
  total_duration_ = -1;
  preview_flags_ = 0;
  error_flag_ = false;
  error_message_.clear();
}

void TCustomFFmpeg::ReleaseAll() {
  if (!LibrariesLoaded()) return;
  TEngineState& s = *state_;
  media::FreeOptionContexts(s.option_contexts);
  FreeRunTables(s);
  // Outputs are closed before inputs.
  CloseOutputFiles(s);
  CloseInputFiles(s);
  FreeOptionValues(s);
}

int TCustomFFmpeg::InputFileCount() const { return static_cast<int>(state_->input_files.size()); }
int TCustomFFmpeg::OutputFileCount() const { return static_cast<int>(state_->output_slots.size()); }

bool TCustomFFmpeg::AddInputFile(const std::string& fileName) {
  last_err_msg_.clear();
  return OpenInputFile(*this, fileName, last_err_msg_);
}

int TCustomFFmpeg::AddOutputFile(const std::string& fileName, bool join) {
  last_err_msg_.clear();
  return OpenOutputFile(*this, fileName, join, last_err_msg_);
}

TConvertThread* TCustomFFmpeg::ConversionThread() const {
  std::lock_guard guard(thread_lock_);
  return conversion_thread_.get();
}

TConvertThread* TCustomFFmpeg::StartConvert(bool background, TConvertPriority priority) {
  // A running or terminated engine refuses without any notice; Reset clears terminated_ so the
  // engine can start again.
  if (running_ || terminated_) return nullptr;
  const char* refusal = nullptr;
  if (OutputFileCount() <= 0)
    refusal = "At least one output file must be specified";
  else if (InputFileCount() == 0)
    refusal = "At least one input file must be specified";
  if (refusal) {
    ReleaseAll();
    EngineLog(*this, media::llQuiet, refusal);
    error_flag_ = true;
    error_message_ = refusal;
    // A refused start still sends the end notice, on the calling thread.
    DoTerminate();
    return nullptr;
  }
  running_ = true;
  stop_requested_ = false;
  finished_ = false;
  terminated_ = false;
  if (!background) {
    RunConvert();
    return nullptr;
  }
  // Any earlier worker is joined before a new one replaces it.
  JoinFinishedThread();
  std::lock_guard guard(thread_lock_);
  // The thread is created waiting; the caller must Resume it.
  conversion_thread_ = std::make_unique<TConvertThread>(this, priority);
  return conversion_thread_.get();
}

void TCustomFFmpeg::RunConvert() {
  const media::TThreadLogTag tag(log_tag_);
  finished_ = false;
  try {
    // BeforeTranscode is inside the same try, so an exception it raises fails the run like a
    // transcoding error.
    BeforeTranscode();
    Transcode(*this);
    finished_ = !stop_requested_;
  } catch (const std::exception& e) {
    FailRun(e.what());
  }
  // Codecs and files are closed first, so AfterTranscode sees outputs that are fully written.
  CloseOpenedCodecs(*state_);
  ReleaseAll();
  if (finished_) {
    try {
      AfterTranscode();
      // A stop during AfterTranscode also clears finished.
      finished_ = !stop_requested_;
    } catch (const std::exception& e) {
      finished_ = false;
      FailRun(e.what());
    }
  }
  // Every path ends here, so the end notice always comes.
  DoTerminate();
}

void TCustomFFmpeg::FailRun(const std::string& message) {
  EngineLog(*this, media::llQuiet, message);
  error_flag_ = true;
  error_message_ = message;
}

bool TCustomFFmpeg::SetVideoEncoderOption(const std::string& name, const std::string& value) {
  bool taken = false;
  for (const auto& file : state_->output_owned)
    for (TOutputStreamSetup& stream : file->streams)
      if (stream.enc && !stream.copy && stream.enc->codec_type == AVMEDIA_TYPE_VIDEO)
        taken = ff::av_opt_set(stream.enc, name.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN) >= 0 || taken;
  return taken;
}

void TCustomFFmpeg::DoTerminate() {
  running_ = false;
  terminated_ = true;
  {
    std::lock_guard guard(thread_lock_);
    // Moving the thread under the lock is what StopConvert's waiters see. The thread is joined
    // later because this code runs on that thread.
    if (conversion_thread_) finished_thread_ = std::move(conversion_thread_);
  }
  thread_ended_.notify_all();
  if (TerminateCallback) TerminateCallback(this);
}

void TCustomFFmpeg::StopConvert(bool waitForStop) {
  stop_requested_ = true;
  // Resume also wakes a paused run, whose wait also checks for a stop.
  Resume();
  TConvertThread* thread = ConversionThread();
  if (!thread) return;
  if (!thread->Started()) thread->Resume();  // a never-resumed run sees the stop at once
  // Waiting on the run's own thread would never end, so no wait is made there.
  if (waitForStop && !thread->IsCurrent()) {
    std::unique_lock guard(thread_lock_);
    thread_ended_.wait(guard, [this] { return conversion_thread_ == nullptr; });
  }
}

void TCustomFFmpeg::Stop(bool wait) {
  if (running_) {
    StopConvert(wait);
    return;
  }
  if (terminated_) return;
  JoinThread(terminate_thread_);
  // A task that never ran still gets its end notice, delivered here on a thread of its own.
  terminate_thread_ = std::thread([this] { DoTerminate(); });
  if (wait) JoinThread(terminate_thread_);
}

void TCustomFFmpeg::StopAndWaitForEnd() {
  StopConvert(true);
  JoinFinishedThread();
  JoinThread(terminate_thread_);
}

void TCustomFFmpeg::Pause() {
  std::lock_guard guard(pause_lock_);
  pause_requested_ = true;
}

void TCustomFFmpeg::Resume() {
  {
    std::lock_guard guard(pause_lock_);
    pause_requested_ = false;
  }
  pause_changed_.notify_all();
}

void TCustomFFmpeg::WaitWhilePaused() {
  std::unique_lock guard(pause_lock_);
  // A stop also ends the wait, because StopConvert calls Resume, which notifies.
  pause_changed_.wait(guard, [this] { return !pause_requested_ || stop_requested_; });
}

void TCustomFFmpeg::JoinFinishedThread() {
  std::unique_ptr<TConvertThread> thread;
  {
    std::lock_guard guard(thread_lock_);
    thread = std::move(finished_thread_);
  }
  // The join happens outside the lock because the ending thread takes that lock in DoTerminate.
  if (thread) thread->Join();
}

// Clearing the window bit frees the previewer; during a run the run's own
// thread does that at its next picture, since it may be showing one.
void TCustomFFmpeg::SetPreviewFlags(int flags) {
  preview_flags_ = flags;
  // During a run, only the setting changes here.
  if (!(flags & kPreviewWindow) && !running_) state_->previewer.reset();
}

int TCustomFFmpeg::Verbosity() const { return state_->opt.verbose; }
void TCustomFFmpeg::SetVerbosity(int level) { state_->opt.verbose = level; }

}  // namespace strella::engine
