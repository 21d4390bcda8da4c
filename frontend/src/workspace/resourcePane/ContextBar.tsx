import { ExternalLink, FolderOpen, PanelRightClose, PanelRightOpen } from "lucide-react";
import { Fragment, type ReactNode } from "react";
import { nameInText } from "../../foundation/i18n/nameInText";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { Project } from "../../foundation/runtime";
import { pathSegments } from "./pathReferences/pathSegments";
import { type ResourceTab, tabSource } from "./store/resourceStore";

export interface ContextBarProps {
  project: Project | null;
  tab: ResourceTab | null;
  /** The address form, for a web tab. */
  addressForm: ReactNode;
  /** The file-tab actions. */
  fileActions?: ReactNode;
  /** The page zoom controls, for a web tab or an HTML tab not being edited. */
  pageZoom: ReactNode;
  /** The image zoom controls. */
  imageZoom?: ReactNode;
  explorerShown: boolean;
  onOpenExternally(): void;
  onReveal(): void;
  onToggleExplorer(): void;
}

function Breadcrumb({ project, tab }: { project: Project | null; tab: ResourceTab }) {
  const { t } = useI18n();
  const source = tabSource(tab);
  const parts =
    source === "attachment"
      ? [t("preview.chatAttachment"), nameInText(tab.name)]
      : source === "local"
        ? [nameInText(tab.path)]
        : [project?.display_name ?? "", ...pathSegments(tab.path)].map((part) => nameInText(part));
  return (
    <nav className="resource-breadcrumb" title={source === "local" ? nameInText(tab.path) : undefined}>
      {parts.map((part, index) => (
        <Fragment key={index}>
          {index > 0 && (
            <span className="resource-breadcrumb-separator" aria-hidden="true">
              /
            </span>
          )}
          <span className={index === parts.length - 1 ? "resource-breadcrumb-current" : "resource-breadcrumb-part"}>{part}</span>
        </Fragment>
      ))}
    </nav>
  );
}

export function ContextBar(props: ContextBarProps) {
  const { t } = useI18n();
  const { tab } = props;
  const explorerLabel = t(props.explorerShown ? "preview.hideExplorer" : "preview.showExplorer");
  return (
    <div className="resource-context-bar qm-header-bar">
      <div className="resource-context">
        {tab === null ? (
          <span className="resource-context-title">{t("preview.files")}</span>
        ) : tab.kind === "web" ? (
          props.addressForm
        ) : (
          <Breadcrumb project={props.project} tab={tab} />
        )}
      </div>
      <div className="resource-actions qm-toolbar">
        {props.fileActions}
        {props.pageZoom}
        {props.imageZoom}
        {tab !== null && tabSource(tab) !== "attachment" && (
          <button type="button" className="resource-action" title={t("preview.openExternally")} aria-label={t("preview.openExternally")} onClick={props.onOpenExternally}>
            <ExternalLink aria-hidden="true" size={15} />
          </button>
        )}
        {tab !== null && tab.kind === "file" && tabSource(tab) === "project" && (
          <button type="button" className="resource-action" title={t("preview.revealExplorer")} aria-label={t("preview.revealExplorer")} onClick={props.onReveal}>
            <FolderOpen aria-hidden="true" size={15} />
          </button>
        )}
        <button
          type="button"
          className="resource-action resource-explorer-toggle"
          title={explorerLabel}
          aria-label={explorerLabel}
          aria-pressed={props.explorerShown}
          onClick={props.onToggleExplorer}
        >
          {props.explorerShown ? <PanelRightClose aria-hidden="true" size={15} /> : <PanelRightOpen aria-hidden="true" size={15} />}
        </button>
      </div>
    </div>
  );
}
