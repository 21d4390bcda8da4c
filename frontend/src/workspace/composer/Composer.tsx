// The form under the transcript: the draft, its attachments and choices, the model, send and stop.
import { LoaderCircle } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent, type FormEvent, type KeyboardEvent } from "react";
import { useI18n } from "../../foundation/i18n/useI18n";
import { RuntimeClient, type Attachment } from "../../foundation/runtime";
import { ContextUsageIndicator } from "./contextUsage/ContextUsageIndicator";
import { ComposerSendControls } from "./modelPicker/ComposerSendControls";
import { ComposerToolMenu } from "./toolMenu/ComposerToolMenu";
import { useVoiceTranscription } from "./voice/useVoiceTranscription";
import { VoiceRecordButton } from "./voice/VoiceRecordButton";
import { maxAttachmentsPerMessage, planAttachmentIntake, withoutSingleMediaMessage } from "./attachmentIntake";
import { capabilityReferences } from "./capabilityReferences";
import { agentsInEffect, type ComposerProps } from "./composerProps";
import { completeDelegateMention, delegateMentionCandidates } from "./delegateMentions";
import { findExplicitDelegate } from "./explicitDelegate";
import { insertAtSelection, multiLineInsertion } from "./lineInsertion";
import { navigateMessageHistory, type HistoryCursor } from "./messageHistory";
import { PendingAttachments } from "./PendingAttachments";
import { submitDisabled as isSubmitDisabled } from "./submitDisabled";
import "./composer.css";

const minInputHeight = 64;
const noAttachments: readonly Attachment[] = [];

const failureText = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

/** The first record of each id, in order. */
function uniqueById(attachments: readonly Attachment[]): Attachment[] {
  const seen = new Set<string>();
  return attachments.filter((attachment) => !seen.has(attachment.id) && (seen.add(attachment.id), true));
}

export function Composer(props: ComposerProps) {
  const { t } = useI18n();
  const { conversationId, archived, runActive, sessionState, onSessionStateChange, messageHistory } = props;
  const draft = sessionState.draft;
  const pending = sessionState.pendingImageAttachments ?? noAttachments;
  const agents = agentsInEffect(sessionState);
  const uploadCount = sessionState.uploadCount ?? 0;
  const errorLine = sessionState.attachmentError ?? null;

  // The conversations whose intake this composer began, read synchronously so that a second selection in
  // the same tick is refused too; the session's count refuses it after that, also in a later composer.
  const intakesRef = useRef(new Set<string>());
  const [submissionId, setSubmissionId] = useState(0);
  const [cursor, setCursor] = useState<HistoryCursor | null>(null);
  const textareaRef = useRef<HTMLTextAreaElement>(null);
  const imageInputRef = useRef<HTMLInputElement>(null);

  const [shownFor, setShownFor] = useState({ conversationId, messageHistory });
  if (shownFor.conversationId !== conversationId) {
    // The upload count and error line are the session's: each conversation shows its own.
    setShownFor({ conversationId, messageHistory });
    setCursor(null);
  } else if (!sameTexts(shownFor.messageHistory, messageHistory)) {
    setShownFor({ conversationId, messageHistory });
    setCursor(null);
  }

  const setErrorLine = (line: string | null) => onSessionStateChange((session) => ({ ...session, attachmentError: line }));

  const voice = useVoiceTranscription(
    conversationId,
    (text) => {
      setCursor(null);
      onSessionStateChange((session) => ({
        ...session,
        draft: session.draft === "" ? text : `${session.draft.trimEnd()} ${text}`,
        attachmentError: null,
      }));
    },
    setErrorLine,
  );

  useEffect(() => {
    const box = textareaRef.current;
    if (!box) return;
    const onBeforeInput = (event: InputEvent) => {
      const text = multiLineInsertion(event);
      if (text === null || !event.cancelable) return;
      event.preventDefault();
      insertAtSelection(box, text);
    };
    box.addEventListener("beforeinput", onBeforeInput);
    return () => box.removeEventListener("beforeinput", onBeforeInput);
  }, []);

  useLayoutEffect(() => {
    const box = textareaRef.current;
    if (!box) return;
    box.style.height = "0px";
    box.style.height = `${Math.max(box.scrollHeight, minInputHeight)}px`;
  }, [draft]);

  const uploading = uploadCount > 0;
  const intakeRunning = () => uploading || intakesRef.current.has(conversationId);
  const submitDisabled = isSubmitDisabled({ draft, pendingCount: pending.length, archived, uploading, voiceBusy: voice.busy });

  const setDraft = (value: string) => onSessionStateChange((session) => ({ ...session, draft: value }));

  const focusDraftAfterFrame = () => requestAnimationFrame(() => textareaRef.current?.focus());

  const send = async () => {
    const text = draft.trim();
    if ((text === "" && pending.length === 0) || archived || intakeRunning() || voice.busy) return;
    // Bound to the conversation the message was written in, also when the answer comes after a switch.
    const update = onSessionStateChange;
    const taken = pending;
    const takenIds = new Set(taken.map((attachment) => attachment.id));
    setCursor(null);
    update((session) => ({
      ...session,
      draft: "",
      pendingImageAttachments: (session.pendingImageAttachments ?? []).filter((attachment) => !takenIds.has(attachment.id)),
    }));
    const explicitAgent = findExplicitDelegate(text, agents, sessionState.agentMode);
    setSubmissionId((id) => id + 1);
    const references = capabilityReferences(sessionState);
    try {
      if (agents.length === 0) await props.onSend(text, references, taken);
      else if (explicitAgent === undefined) await props.onSend(text, references, taken, sessionState.agentMode ?? "direct");
      else await props.onSend(text, references, taken, sessionState.agentMode ?? "direct", explicitAgent);
    } catch {
      // The run controller has already shown why; what the user wrote comes back.
      update((session) => ({
        ...session,
        draft: session.draft !== "" ? session.draft : text,
        pendingImageAttachments: uniqueById([...taken, ...(session.pendingImageAttachments ?? [])]),
      }));
    }
  };

  const addAttachments = async (files: File[]) => {
    if (archived || intakeRunning()) return;
    // Bound to the conversation the files were chosen in, also when the uploads end after a switch.
    const update = onSessionStateChange;
    const uploadTo = conversationId;
    const intakes = intakesRef.current;
    const plan = planAttachmentIntake(files, pending, t);
    if (plan.taken.length === 0) {
      update((session) => ({ ...session, attachmentError: plan.messages || t("chat.selectAttachment") }));
      return;
    }
    intakes.add(uploadTo);
    update((session) => ({ ...session, uploadCount: plan.taken.length, attachmentError: plan.messages || null }));
    const results = await Promise.allSettled(
      plan.taken.map(({ file, image }) =>
        image ? RuntimeClient.uploadImageAttachment(uploadTo, file) : RuntimeClient.uploadFileAttachment(uploadTo, file),
      ),
    );
    const added = results.flatMap((result) => (result.status === "fulfilled" ? [result.value] : []));
    const failure = results.find((result) => result.status === "rejected");
    // One update, so that the records and the end of the upload arrive together.
    update((session) => ({
      ...session,
      pendingImageAttachments: added.length > 0 ? [...(session.pendingImageAttachments ?? []), ...added] : session.pendingImageAttachments,
      uploadCount: 0,
      attachmentError: failure
        ? [plan.messages, failureText(failure.reason, t("chat.unableAddAttachments"))].filter(Boolean).join(" ")
        : session.attachmentError,
    }));
    intakes.delete(uploadTo);
    if (imageInputRef.current) imageInputRef.current.value = "";
  };

  const removeAttachment = async (attachment: Attachment) => {
    const update = onSessionStateChange;
    try {
      await RuntimeClient.deleteImageAttachment(conversationId, attachment.id);
      update((session) => ({
        ...session,
        pendingImageAttachments: (session.pendingImageAttachments ?? []).filter((entry) => entry.id !== attachment.id),
        attachmentError: withoutSingleMediaMessage(session.attachmentError ?? null, t),
      }));
    } catch (error) {
      update((session) => ({ ...session, attachmentError: failureText(error, t("chat.unableRemoveImage")) }));
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    // While an input method composes, Enter and the arrows pick its candidates.
    if (event.nativeEvent.isComposing) return;
    const box = event.currentTarget;
    const step = navigateMessageHistory(event, box, messageHistory, cursor);
    if (step) {
      event.preventDefault();
      setCursor(step.cursor);
      setDraft(step.draft);
      requestAnimationFrame(() => {
        const end = box.value.length;
        box.setSelectionRange(end, end);
      });
      return;
    }
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      box.form?.requestSubmit();
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const files = [...event.clipboardData.items]
      .filter((item) => item.kind === "file")
      .map((item) => item.getAsFile())
      .filter((file): file is File => file !== null);
    if (files.length === 0) return;
    event.preventDefault();
    void addAttachments(files);
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void send();
  };

  const mentions = delegateMentionCandidates(draft, agents, sessionState.agentMode);
  const placeholder = t(archived ? "chat.restoreToContinue" : runActive ? "chat.queueReply" : "chat.askProject");

  return (
    <form className="composer" onSubmit={onSubmit}>
      <div className="composer-status">
        <span className="composer-queue">
          {t("chat.queue", { count: props.queueCount, noun: t(props.queueCount === 1 ? "chat.queueMessage" : "chat.queueMessages") })}
        </span>
        {runActive && (
          <span className="composer-run-active">
            <LoaderCircle className="composer-spinner" size={13} aria-hidden="true" />
            {t("chat.runActive")}
          </span>
        )}
        <ContextUsageIndicator
          conversationId={conversationId}
          draft={draft}
          conversationRevision={props.conversationRevision}
          modelSelectionKey={`${props.selectedProfileId}:${props.selectedModelId}:${props.contextCapabilityKey}`}
          canCompact={!archived && !runActive}
          compacting={props.compacting}
          onCompact={props.onCompact}
        />
      </div>
      <div className="composer-input-area">
        {mentions.length > 0 && (
          <ul className="composer-mentions" role="listbox" aria-label={t("chat.explicitDelegate")}>
            {mentions.map((agent) => (
              <li
                key={agent}
                role="option"
                aria-selected={false}
                onPointerDown={(event) => event.preventDefault()}
                onClick={() => {
                  setDraft(completeDelegateMention(draft, agent));
                  focusDraftAfterFrame();
                }}
              >
                <strong>@{agent}</strong>
                <span>{t("chat.explicitDelegate")}</span>
              </li>
            ))}
          </ul>
        )}
        <textarea
          ref={textareaRef}
          className="composer-input"
          rows={1}
          value={draft}
          disabled={archived}
          placeholder={placeholder}
          aria-label={placeholder}
          onChange={(event) => {
            setCursor(null);
            const value = event.target.value;
            onSessionStateChange((session) => ({ ...session, draft: value, attachmentError: null }));
          }}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
        />
        <PendingAttachments
          attachments={pending}
          uploading={uploading}
          errorLine={errorLine}
          onRemove={(attachment) => void removeAttachment(attachment)}
        />
      </div>
      <div className="composer-controls">
        <VoiceRecordButton
          key={conversationId}
          className="composer-tool-button"
          disabled={archived || uploading}
          onFile={voice.transcribe}
          onError={setErrorLine}
          onBusyChange={voice.onBusyChange}
          showLabel={false}
        />
        <ComposerToolMenu
          conversationId={conversationId}
          project={props.project}
          archived={archived}
          projectPolicyVersion={props.projectPolicyVersion}
          submissionId={submissionId}
          sessionState={sessionState}
          onSessionStateChange={onSessionStateChange}
          imageInputRef={imageInputRef}
          attachmentUploadCount={uploadCount}
          attachmentLimitReached={pending.length >= maxAttachmentsPerMessage}
          onImageFiles={(files) => void addAttachments(files)}
          onFocusDraft={focusDraftAfterFrame}
        />
        <ComposerSendControls
          conversationId={conversationId}
          profiles={props.profiles}
          modelIdsByProfile={props.modelIdsByProfile}
          selectedProfileId={props.selectedProfileId}
          selectedModelId={props.selectedModelId}
          selectedModelCapability={props.selectedModelCapability}
          modelSelectionDisabled={props.modelSelectionDisabled}
          onSelect={props.onModelSelect}
          onVisionStateChange={props.onVisionStateChange}
          runActive={runActive}
          cancelling={props.cancelling}
          canStop={props.canStop}
          submitDisabled={submitDisabled}
          onCancel={props.onCancel}
        />
      </div>
    </form>
  );
}

function sameTexts(a: readonly string[], b: readonly string[]): boolean {
  return a === b || (a.length === b.length && a.every((text, index) => text === b[index]));
}
