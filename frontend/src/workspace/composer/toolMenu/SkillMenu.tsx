// Installed skills: choosing one puts its command at the start of the draft.
import { Zap } from "lucide-react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { RuntimeClient, type Skill } from "../../../foundation/runtime";
import type { ComposerSessionUpdate } from "../composerProps";
import { insertSkillCommand } from "./skillCommand";
import { MenuNote, ToolMenuAnchor } from "./ToolMenuAnchor";
import { useMenuList } from "./useMenuList";

export interface SkillMenuProps {
  projectId: string | null;
  archived: boolean;
  onSessionStateChange(update: ComposerSessionUpdate): void;
  onFocusDraft(): void;
  open: boolean;
  onToggle(): void;
  onClose(): void;
}

const loadSkills = async (projectId: string) => (await RuntimeClient.availableSkills(projectId)).effective_skills;

export function SkillMenu({ projectId, archived, onSessionStateChange, onFocusDraft, open, onToggle, onClose }: SkillMenuProps) {
  const { t } = useI18n();
  const list = useMenuList<Skill>(open, projectId, loadSkills);

  const choose = (skill: Skill) => {
    onSessionStateChange((session) => ({ ...session, draft: insertSkillCommand(session.draft, skill.scope, skill.name) }));
    onClose();
    onFocusDraft();
  };

  return (
    <ToolMenuAnchor
      open={open}
      onToggle={onToggle}
      onClose={onClose}
      className="composer-skill-trigger"
      label={t("chat.selectInstalledSkill")}
      disabled={archived || projectId === null}
      content={<Zap size={16} aria-hidden="true" />}
      menuId="installed-skills-menu"
      menuRole="menu"
      menuLabel={t("chat.installedSkills")}
    >
      {list.loading ? (
        <MenuNote>{t("chat.loadingSkills")}</MenuNote>
      ) : list.failed ? (
        <MenuNote alert>{t("chat.unableLoadSkills")}</MenuNote>
      ) : list.items?.length === 0 ? (
        <MenuNote>{t("chat.noInstalledSkills")}</MenuNote>
      ) : (
        list.items?.map((skill) => (
          <button
            key={`${skill.scope}:${skill.name}`}
            type="button"
            role="menuitem"
            className="composer-tool-menu-item qm-menu-item"
            onClick={() => choose(skill)}
          >
            <span className="composer-tool-menu-item-text">
              <span className="composer-tool-menu-item-title">{skill.name}</span>
              {skill.description && <span className="composer-tool-menu-item-detail">{skill.description}</span>}
            </span>
            <span className="composer-tool-scope qm-badge">{t(skill.scope === "global" ? "chat.globalScope" : "chat.projectScope")}</span>
          </button>
        ))
      )}
    </ToolMenuAnchor>
  );
}
