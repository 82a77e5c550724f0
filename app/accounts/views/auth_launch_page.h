#pragma once

// The full-window sign-in page that covers the workbench until an account
// is ready: the brand stage and slogan, the sign-in state, the password and
// browser sign-in, and its share of the leave, in which its parts fade and
// the small brand mark flies onto the workbench's hand-off anchor.
//
// Each part that fades or slides carries one motion effect with its whole
// look (arrival, phase and leave combined); no effect lies inside another.

#include "app/accounts/launch_page_rules.h"
#include "app/accounts/views/auth_launch_inputs.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace kelto {

class KeltoAnimation;
class KeltoAnimationController;
class KeltoParticleStage;
class KeltoTextBlock;
class LaunchSignInForm;
class LaunchActionSlot;
class LaunchBrandText;
class LaunchMarkLayer;
class LaunchMonoRuns;

class AuthLaunchPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIntroMs = 900;
    static constexpr int kPulseMs = 1400;
    static constexpr int kSwitchMs = 200;

    // `leave` is the 0..1 leave the page follows; none reads as 0.
    AuthLaunchPage(AuthLaunchInputs inputs, KeltoAnimation* leave, QWidget* parent = nullptr);
    ~AuthLaunchPage() override;

    void setInputs(AuthLaunchInputs inputs);
    const AuthLaunchInputs& inputs() const { return m_in; }
    void setLeave(KeltoAnimation* leave);
    double leaveValue() const;

    launchpage::Phase phase() const;
    bool isSettled() const { return m_settled; }
    bool isOpening() const { return m_opening; }
    bool isSubmitting() const { return m_submitting; }
    bool isNarrow() const { return m_narrow; }
    KeltoAnimationController* intro() const { return m_intro; }
    KeltoAnimationController* pulse() const { return m_pulse; }
    const std::optional<launchpage::Glide>& glide() const { return m_glide; }
    // The sign-in form while the page shows it.
    LaunchSignInForm* signInForm() const;
    // Where the small mark's centre is drawn now, on screen.
    QPointF markCentreOnScreen() const;
    // The small mark's opacity as drawn now.
    double markOpacity() const;
    // The background's opacity as drawn now.
    double backgroundOpacity() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class LaunchMarkLayer;

    void buildSlogan();
    void buildColumn();
    launchpage::PhaseInputs phaseInputs() const;
    bool routeIsCurrent() const;
    void syncPulse();
    void followLeave();
    void syncPhase();
    QWidget* makeAction(launchpage::Phase phase);
    void submitPassword(QString email, QString password);
    void finishSubmit();
    void updateForm();
    void layOut();
    void applyLooks();
    // Paints the next part the intro has yet to bring in once, out of
    // sight: its first paint loads its fonts and lays out its text.
    void warmNextPart(double intro);
    // The small mark's box in the page's coordinates, when laid out.
    std::optional<QRectF> markBoxInPage() const;
    launchpage::MarkLook currentMarkLook() const;

    AuthLaunchInputs m_in;
    QPointer<KeltoAnimation> m_leave;
    QMetaObject::Connection m_leaveConnection;
    KeltoAnimationController* m_intro;
    KeltoAnimationController* m_pulse;
    KeltoAnimationController* m_headingFade;
    bool m_settled;
    bool m_opening = false;
    bool m_submitting = false;
    std::optional<launchpage::Glide> m_glide;
    bool m_glideMeasured = false;
    bool m_narrow = false;
    std::optional<launchpage::Phase> m_shownPhase;

    QWidget* m_foreground;
    QPointer<KeltoParticleStage> m_stage;
    QWidget* m_brandRow;
    QWidget* m_markBox;
    LaunchBrandText* m_brandText;
    QWidget* m_slogan;
    LaunchMonoRuns* m_sloganTag;
    KeltoTextBlock* m_sloganOne;
    KeltoTextBlock* m_sloganTwo;
    KeltoTextBlock* m_sloganBody;
    QWidget* m_column;
    KeltoTextBlock* m_version;
    QWidget* m_headingBox;
    KeltoTextBlock* m_footer;
    QPointer<LaunchActionSlot> m_action;
    std::vector<QPointer<LaunchActionSlot>> m_outgoing;
    LaunchMarkLayer* m_markLayer;
    // The parts already painted ahead of the intro bringing them in.
    std::vector<QPointer<QWidget>> m_warmed;
};

}  // namespace kelto
