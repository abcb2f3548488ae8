// Form1's batch: Convert Now, Stop, the queue timer, the preferences the jobs
// read, and the converter's events reaching the controls.
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

#include <QTimer>

#include "app/encoder_converter.h"
#include "app/session_list.h"
#include "media/logger.h"
#include "app/window/desktop_bus.h"
#include "app/window/dialogs.h"
#include "app/window/log_view.h"
#include "app/window/preview_window.h"
#include "media/bitmap.h"
#include "app/window/main_window.h"
#include "app/window/preview_controls.h"

namespace strella::window {

void TForm1::BindPreferences() {
  connect(EditOutputFolder, &QLineEdit::textChanged, this, [this](const QString& text) {
    prefs_.OutputFolder = text.toStdString();
    EditOutputFolder->setToolTip(text);  // a long folder shows in full
  });
  connect(CheckBoxOverwriteFile, &QCheckBox::toggled, this, [this](bool on) { prefs_.Overwrite = on; });
  connect(CheckBoxKeepFolders, &QCheckBox::toggled, this, [this](bool on) { prefs_.KeepFolderStructure = on; });
  connect(CheckBoxVerifyOutputs, &QCheckBox::toggled, this, [this](bool on) { prefs_.VerifyOutputs = on; });
  connect(SpinVolume, &QSpinBox::valueChanged, this, [this](int value) { prefs_.SpinVolume = value; });
  connect(ComboLoudness, &QComboBox::currentIndexChanged, this, [this](int index) {
    const QVariant target = ComboLoudness->itemData(index);
    prefs_.Loudness = target.isValid() ? std::optional<int>(target.toInt()) : std::nullopt;
  });
  connect(ComboTargetQuality, &QComboBox::currentIndexChanged, this, [this] { UpdateTargetQuality(); });
  connect(ComboOutputFormat, &QComboBox::currentIndexChanged, this, [this] { UpdateTargetQuality(); });
  UpdateTargetQuality();
  connect(SpinSimultaneous, &QSpinBox::valueChanged, this,
          [this](int value) { prefs_.SimultaneousConversions = value; });
  // The controls start from the preferences' defaults (outputs verified,
  // for one), which the kept settings then replace.
  prefs_.OutputFolder = EditOutputFolder->text().toStdString();
  CheckBoxOverwriteFile->setChecked(prefs_.Overwrite);
  CheckBoxKeepFolders->setChecked(prefs_.KeepFolderStructure);
  CheckBoxVerifyOutputs->setChecked(prefs_.VerifyOutputs);
  prefs_.SpinVolume = SpinVolume->value();
  prefs_.SimultaneousConversions = SpinSimultaneous->value();
}

void TForm1::UpdateTargetQuality() {
  const app::Quality* profile = settings_ ? settings_->CurrentProfile() : nullptr;
  const bool offered = profile && profile->Group == app::pgModernVideo && !profile->Has(app::kAudioOnly);
  ComboTargetQuality->setEnabled(offered);
  const QVariant target = ComboTargetQuality->currentData();
  prefs_.TargetSSIM = offered && target.isValid() ? std::optional<double>(target.toDouble()) : std::nullopt;
}

void TForm1::ShowTargetQuality() {
  const int index = prefs_.TargetSSIM ? ComboTargetQuality->findData(*prefs_.TargetSSIM) : 0;
  ComboTargetQuality->setCurrentIndex(std::max(index, 0));
}

void TForm1::ShowLoudness() {
  int index = 0;
  if (prefs_.Loudness) {
    index = ComboLoudness->findData(*prefs_.Loudness);
    if (index < 0) {
      ComboLoudness->addItem(QString("%1 LUFS").arg(*prefs_.Loudness), *prefs_.Loudness);
      index = ComboLoudness->count() - 1;
    }
  }
  ComboLoudness->setCurrentIndex(index);
}

namespace {

std::unique_ptr<app::TConverter> MakeConverter(std::string& error) {
  if (ConverterFactory()) return ConverterFactory()();
  return app::CreateEncoderConverter(error);
}

}  // namespace

void TForm1::BindBatch() {
  batch_view_ = std::make_unique<TWindowBatchView>(*this);
  converter_ = MakeConverter(converter_error_);
  if (converter_) {
    queue_ = std::make_unique<app::TBatchQueue>(files_, *settings_, prefs_, *converter_, *batch_view_);
    queue_->MakeConverter = MakeConverter;
    // Encoded frames of the selected running row (else the first running row) are drawn over the
    // preview, unless the user plays a file there meanwhile.
    queue_->OnPreviewBitmap = [this](int, media::TBitmap* bitmap, int, int64_t) {
      if (!bitmap || preview_->PreviewPlaying()) return;
      sPanelPlay->ShowFrame(BitmapImage(*bitmap).copy());  // the bitmap is the converter's, valid for this call only
    };
  }
  connect(ButtonRipNow, &QToolButton::clicked, this, &TForm1::ConvertNow);
  connect(ButtonStop, &QToolButton::clicked, this, &TForm1::StopConversions);
  connect(Timer1, &QTimer::timeout, this, [this] {
    if (queue_) queue_->Tick();
  });
}

void TForm1::ConvertNow() {
  if (!queue_) {
    ShowInformation(this, "Cannot convert: " + QString::fromStdString(converter_error_));
    return;
  }
  queue_->ConvertNow();
}

void TForm1::StopConversions() {
  if (queue_) queue_->Stop();
}

// Every line of the jobs reaches the view while it is open; opened later, it
// shows what was logged so far.
void TForm1::BindLog() {
  connect(ButtonLog, &QToolButton::clicked, this, &TForm1::ShowLog);
  if (!queue_) return;
  queue_->JobLog.OnLine = [this](const app::TJobLogLine& line) {
    if (log_view_) log_view_->Append(line);
  };
}

void TForm1::ShowLog() {
  if (!log_view_) {
    log_view_ = new TLogView(this);
    if (queue_) log_view_->SetLines(queue_->JobLog.Lines());
  }
  log_view_->show();
  log_view_->raise();
  log_view_->activateWindow();
}

void TForm1::UseDesktopBus(const QDBusConnection& bus) {
  delete desktop_;
  desktop_ = new TDesktopBus(bus, this);
  connect(desktop_, &TDesktopBus::OpenFolderRequested, this, &TForm1::OpenFolder);
}

TDesktopBus& TForm1::Desktop() {
  if (!desktop_) UseDesktopBus(QDBusConnection::sessionBus());
  return *desktop_;
}

void TForm1::NotifyBatchEnd(const app::TBatchCounts& counts) {
  Desktop().Notify("Conversion finished", QString::fromStdString(app::BatchCountsText(counts)),
                   EditOutputFolder->text().trimmed());
  if (!isActiveWindow()) QApplication::alert(this);
}

void TForm1::OpenOutputFolder() { OpenFolder(EditOutputFolder->text().trimmed()); }

void TForm1::OpenFolder(const QString& folder) {
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    ShowInformation(this, QString("The output folder \"%1\" does not exist.").arg(folder));
    return;
  }
  if (!Dialogs().OpenUrl(QUrl::fromLocalFile(folder).toString()))
    ShowInformation(this, QString("No program opened the folder \"%1\".").arg(folder));
}

void TForm1::ShowInFolder(int row) {
  if (row < 0 || row >= files_.Count()) return;
  const QString output = QString::fromStdString(files_.Row(row).OutputFile);
  if (output.isEmpty() || !QFileInfo::exists(output)) {
    OpenOutputFolder();
    return;
  }
  Desktop().ShowItem(output, [this, output] { OpenFolder(QFileInfo(output).absolutePath()); });
}

// What was said outside a batch goes after a while; a batch's own lines stay while it runs.
void TForm1::SetStatusText(const QString& text) {
  StatusPanel2->SetFullText(text);
  if (text != "Ready") status_expiry_->start();
}

void TForm1::StatusExpired() {
  if (Converting()) return;
  StatusPanel2->SetFullText("Ready");
  StatusPanel0->clear();
}

void TForm1::ClearConverterTasks() {
  if (converter_ && !Converting()) converter_->ClearTasks();
}

void TForm1::RestoreSession() {
  session_ = std::make_unique<app::TSessionList>();
  std::string error;
  const int restored = session_->Restore(files_, error);
  if (!error.empty()) {
    media::Log(this, media::llWarning, error);
    StatusPanel0->setText(QString::fromStdString(error));
    StatusPanel0->setToolTip(QString::fromStdString(error));
  }
  if (restored == 0) return;
  // The rows convert to the format chosen now: their Output column says so, whatever the last session showed.
  files_.SetOutputColumn(settings_->CurrentFormatKey);
  const std::string message = app::RestoredMessage(restored);
  media::Log(this, media::llInfo, message);
  StatusPanel0->setText(QString::fromStdString(error.empty() ? message : message + ". " + error));
  status_expiry_->start();
  SaveSessionSoon();  // rows that were converting are saved as stopped
}

// Changes that come together are written once, when the window thread is next free.
void TForm1::SaveSessionSoon() {
  if (!session_ || session_save_pending_) return;
  session_save_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    session_save_pending_ = false;
    std::string error;
    if (!session_->Save(files_, [this](int row) { return queue_ && queue_->IsRunning(row); }, error))
      media::Log(this, media::llWarning, error);
  });
}

}  // namespace strella::window
