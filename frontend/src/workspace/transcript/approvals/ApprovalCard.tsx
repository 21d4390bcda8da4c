// The request to approve a tool call: what the agent wants to do, tool by tool, and the two decisions.
import { memo } from "react";
import { ShieldAlert } from "lucide-react";
import { Button } from "../../../foundation/controls/Button";
import { useI18n } from "../../../foundation/i18n/useI18n";
import type { Approval } from "../../../foundation/runtime";
import { approvalToolEntries, toolEntryFullDetails, toolEntrySummary } from "./approvalTools";
import "./approvalCard.css";

export interface ApprovalCardProps {
  approval: Approval;
  /** A decision for this approval is being sent. */
  deciding: boolean;
  onDecide(approvalId: string, decision: "approve" | "reject"): void;
}

export const ApprovalCard = memo(function ApprovalCard({ approval, deciding, onDecide }: ApprovalCardProps) {
  const { t } = useI18n();
  const fallback = t("chat.toolCall");
  const entries = approvalToolEntries(approval.action_payload);
  return (
    <section className="approval-card" aria-label={t("chat.permissionApproval")}>
      <div className="approval-card-summary">
        <strong>
          <ShieldAlert aria-hidden="true" size={16} />
          {t("chat.toolApprovalRequested")}
        </strong>
        <ul className="approval-card-tools qm-plain-list">
          {entries.length === 0 ? (
            <li className="approval-card-tool">
              <span className="approval-card-tool-summary">{fallback}</span>
            </li>
          ) : (
            entries.map((entry, index) => {
              // The card shows each value whole: a command cut short could hide what it really does.
              const details = toolEntryFullDetails(entry);
              return (
                <li className="approval-card-tool" key={index}>
                  <span className="approval-card-tool-summary">{toolEntrySummary(entry, fallback)}</span>
                  {details.length > 0 && (
                    <dl className="approval-card-tool-details">
                      {details.map(({ label, value }, detailIndex) => (
                        <div key={detailIndex} className={label === "command" ? "approval-card-tool-command" : undefined}>
                          <dt>{label}</dt>
                          <dd>{value}</dd>
                        </div>
                      ))}
                    </dl>
                  )}
                </li>
              );
            })
          )}
        </ul>
      </div>
      <div className="approval-card-actions">
        <Button variant="primary" disabled={deciding} onClick={() => onDecide(approval.id, "approve")}>
          {t("chat.approve")}
        </Button>
        <button type="button" className="approval-reject" disabled={deciding} onClick={() => onDecide(approval.id, "reject")}>
          {t("chat.reject")}
        </button>
      </div>
    </section>
  );
});
