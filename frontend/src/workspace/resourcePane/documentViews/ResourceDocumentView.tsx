// The content of one file tab, drawn by the file's kind: images, media, PDF in the engine's viewer, rendered
// markdown, plain text, the text editor, or the way to the system's application for what cannot be shown.
import { Earth, ExternalLink, FileExclamationPoint } from "lucide-react";
import { useCallback, type ReactNode } from "react";
import type { MessageKey } from "../../../foundation/i18n/messages";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { RuntimeClient } from "../../../foundation/runtime";
import { classifyResourcePath } from "../fileKinds/classifyResourcePath";
import type { MarkdownBound } from "../../transcript/markdown/markdownBounds";
import { MarkdownContent, type PlainNote } from "../../transcript/markdown/MarkdownContent";
import { RenderFailureBoundary } from "../../transcript/renderFailure/RenderFailureBoundary";
import { capCombiningMarks } from "../../textShaping/textShaping";
import { tabSource, type ResourceTab } from "../store/resourceStore";
import { handleDocumentLinkClick } from "./markdownLinks";
import { ResourceImageView } from "./ResourceImageView";
import "./documentViews.css";

export interface ResourceDocumentViewProps {
  projectId: string;
  tab: ResourceTab | null;
  /** A local file's bytes. */
  blobUrl?: string;
  content: string;
  loading: boolean;
  error: string | null;
  encoding: string | null;
  editing: boolean;
  imageFit?: boolean;
  imageZoom?: number;
  onContentChange(content: string): void;
  onImageZoom(zoom: number): void;
  onOpenExternal(): void;
  showExternalAction?: boolean;
  onWebOpenRequest(url: string): void;
}

function EmptyState({ icon, title, detail, children }: { icon: ReactNode; title: string; detail?: string; children?: ReactNode }) {
  return (
    <div className="resource-empty">
      {icon}
      <strong>{title}</strong>
      {detail !== undefined && <span className="resource-empty-detail">{detail}</span>}
      {children}
    </div>
  );
}

/**
 * Where an image named in a project's markdown file loads from: its source resolved against the file's
 * own preview address, when it stays in the project's preview folder, read from the runtime's blob
 * address of that project file. Any other source (another port or host, the local preview, data) loads
 * nothing.
 */
export function projectImageAddress(projectId: string, filePath: string, source: string): string | null {
  const site = new URL(RuntimeClient.resourcePreviewUrl(projectId, ""));
  let address: URL;
  try {
    address = new URL(source, RuntimeClient.resourcePreviewUrl(projectId, filePath));
  } catch {
    return null;
  }
  if (address.origin !== site.origin || !address.pathname.startsWith(site.pathname)) return null;
  let path: string;
  try {
    path = address.pathname.slice(site.pathname.length).split("/").map(decodeURIComponent).join("/");
  } catch {
    return null;
  }
  return RuntimeClient.resourceBlobUrl(projectId, path);
}

const warningIcon = <FileExclamationPoint aria-hidden="true" size={28} />;

/** What says why a file is shown as plain text: the bound it passed (files have no formulas). */
const plainNoteKeys: Record<Exclude<MarkdownBound, "math">, MessageKey> = {
  length: "preview.plainLength",
  lines: "preview.plainLines",
  delimiters: "preview.plainDelimiters",
  table: "preview.plainTable",
};

/** Whether the rendered text says that saving keeps the file's own encoding. */
const showsEncodingNote = (encoding: string | null): encoding is string => Boolean(encoding) && encoding !== "utf-8" && encoding !== "utf-8-sig";

function DocumentView(props: ResourceDocumentViewProps) {
  const { t, formatNumber } = useI18n();
  const { tab, showExternalAction = true } = props;
  const projectImages = tab !== null && tabSource(tab) === "project";
  const filePath = tab?.path ?? "";
  // One function while the file stays the same, so that the rendered markdown is not built again whenever
  // the pane renders (each keystroke in the composer, say).
  const documentImageSource = useCallback((source: string) => projectImageAddress(props.projectId, filePath, source), [props.projectId, filePath]);
  const plainNote = useCallback<PlainNote>(
    (bound, limit) => (bound && bound !== "math" ? t(plainNoteKeys[bound], { limit: formatNumber(limit) }) : t("preview.shownAsPlainText")),
    [t, formatNumber],
  );
  if (!tab) return <EmptyState icon={<Earth aria-hidden="true" size={28} />} title={t("preview.selectFile")} detail={t("preview.tabsHint")} />;
  if (tab.kind === "web") return null;

  const kind = classifyResourcePath(tab.path);
  const source = tab.previewUrl ?? props.blobUrl ?? RuntimeClient.resourceBlobUrl(props.projectId, tab.path);
  const attachment = tab.previewUrl !== undefined;

  if (kind === "image") {
    return (
      <ResourceImageView
        src={source}
        alt={tab.name}
        fit={props.imageFit ?? true}
        zoom={props.imageZoom ?? 1}
        unavailableTitle={t(attachment ? "preview.attachmentUnavailable" : "preview.imageUnavailable")}
        unavailableDetail={t(attachment ? "preview.originalAttachmentMissing" : "preview.imageCouldNotLoad")}
        onZoomRequest={props.onImageZoom}
      />
    );
  }
  if (kind === "audio" || kind === "video") {
    return (
      <div className="resource-media">
        {kind === "audio" ? (
          <audio controls src={source}>
            {t("preview.audioUnavailable")}
          </audio>
        ) : (
          <video controls src={source}>
            {t("preview.videoUnavailable")}
          </video>
        )}
      </div>
    );
  }
  if (kind === "pdf") return <iframe className="resource-pdf" title={tab.name} src={source} />;
  if (kind === "office" || kind === "unknown") {
    const office = kind === "office";
    return (
      <EmptyState icon={warningIcon} title={t(office ? "preview.officeExternal" : "preview.fileTypeUnavailable")} detail={t(office ? "preview.officeHint" : "preview.fileTypeHint")}>
        {showExternalAction && (
          <button type="button" className="resource-empty-action" onClick={props.onOpenExternal}>
            <ExternalLink aria-hidden="true" size={15} />
            {t("preview.openExternally")}
          </button>
        )}
      </EmptyState>
    );
  }
  if (props.loading) return <EmptyState icon={null} title={t("preview.loadingFile")} />;
  if (props.error !== null) return <EmptyState icon={warningIcon} title={t("preview.unableLoadFile")} detail={props.error} />;
  if (props.editing) {
    return (
      <textarea
        className="resource-editor"
        aria-label={t("preview.editFile", { name: tab.name })}
        value={props.content}
        spellCheck={false}
        onChange={(event) => props.onContentChange(event.target.value)}
      />
    );
  }

  const rendered =
    kind === "markdown" ? (
      <article
        className="resource-markdown message-markdown"
        // It scrolls: the keyboard reaches it even where it holds nothing else to focus.
        tabIndex={0}
        onClickCapture={(event) => handleDocumentLinkClick(event, props.onWebOpenRequest)}
        onAuxClickCapture={(event) => handleDocumentLinkClick(event, props.onWebOpenRequest)}
      >
        <MarkdownContent
          variant="document"
          content={props.content}
          plainNote={plainNote}
          documentImageSource={projectImages ? documentImageSource : undefined}
        />
      </article>
    ) : (
      <pre className="resource-text" tabIndex={0}>
        <code>{capCombiningMarks(props.content)}</code>
      </pre>
    );
  if (!showsEncodingNote(props.encoding)) return rendered;
  return (
    <div className="resource-document qm-fill-column">
      <p className="resource-encoding-note">{t("preview.encodingKeptOnSave", { encoding: props.encoding })}</p>
      {rendered}
    </div>
  );
}

/** A file whose view failed to render: its text as it is. */
function FailedDocument({ content }: { content: string }) {
  return (
    <pre className="resource-text" tabIndex={0}>
      <code>{capCombiningMarks(content)}</code>
    </pre>
  );
}

export function ResourceDocumentView(props: ResourceDocumentViewProps) {
  return (
    <RenderFailureBoundary resetKey={props.content} fallback={() => <FailedDocument content={props.content} />}>
      <DocumentView {...props} />
    </RenderFailureBoundary>
  );
}
