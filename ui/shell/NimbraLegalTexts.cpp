#include "ui/shell/NimbraLegalTexts.h"

#include "app/QtLocalized.h"

namespace nimbra {
namespace {

// Both documents end with these two paragraphs.
constexpr std::string_view kDeveloperLine = localizationKey("开发者：Nimbra Team");
constexpr std::string_view kContactParagraph = localizationKey(
    "如有疑问，可以通过任一产品设置中的“协议与条款”入口，或其应用商店页面上的支持链接联系我们。");

const std::vector<NimbraLegalSectionKeys>& privacyPolicyKeys() {
  static const std::vector<NimbraLegalSectionKeys> sections = {
      {localizationKey("1. 适用范围"),
       {localizationKey("Nimbra 是一款本地网络调试工具：它不提供代理节点服务，无需注册账号，也不会把抓取的内容自动上传给 "
                        "Nimbra Team。请注意，网络流量中可能包含账号、令牌和个人信息等敏感数据。"),
        localizationKey("本政策适用于手机端 Nimbra Pocket、桌面端 Nimbra Zorve 及其后续版本。"),
        localizationKey("本政策不取代您所在地的法律法规，也不取代您所在组织的安全与隐私制度。")}},
      {localizationKey("2. 核心原则"),
       {localizationKey("• 本地处理优先：抓包、解析、统计和规则匹配都在您自己的设备上完成。"),
        localizationKey("• HTTPS 解密默认关闭：只有在您亲自开启后才会解密，并且仅限您允许的主机。"),
        localizationKey("• 处理范围由您决定：通过解密允许列表、绕过规则、文件大小上限和暂停写入，您可以随时缩小记录的内容。"),
        localizationKey("• 不追踪、不画像、不出售：我们不追踪您的使用行为，不建立用户画像，也不出售任何数据。")}},
      {localizationKey("3. App 在本机处理的数据"),
       {localizationKey("在您使用抓包功能时，Nimbra Zorve 可能在本机处理以下数据："),
        localizationKey("• 连接元数据：经过本地代理的每个连接的目标主机、端口、时间、字节数和状态。"),
        localizationKey("• 会话与请求：经 127.0.0.1 上的本地代理转发的 HTTP 请求和响应的起始行、头部，以及规则允许记录的正文。"
                        "它们写入 ~/.local/share/nimbra-zorve/capture-events.jsonl，该文件只有您本人可以读写（权限 0600）。"),
        localizationKey("• 解密内容：只有在您开启 HTTPS 解密且主机在允许列表之内时，才会记录解密后的头部和正文；"
                        "其他 HTTPS 连接只记录主机、端口和字节数等元数据。"),
        localizationKey("• 规则与设置：您编写的抓包规则、允许列表、绕过列表和偏好设置，保存在 "
                        "~/.config/nimbra-zorve/defaults.json。"),
        localizationKey("• 本地生成的文件与密钥：根证书及其导出文件保存在数据文件夹中；根证书的私钥保存在桌面的密钥环"
                        "（Secret Service）中，不会以明文写入磁盘。"),
        localizationKey("抓取他人或组织的流量之前，您必须先取得相应的授权。")}},
      {localizationKey("4. 开发者是否收集数据"),
       {localizationKey("Nimbra Zorve 没有账号体系，正常运行时不会向 Nimbra Team 或任何其他地方发送抓包内容、设置或使用统计。"
                        "唯一的对外请求是您配置后进行的更新检查，它只下载更新信息，不附带您的数据。"),
        localizationKey("您通过系统功能（例如文件分享、邮件或聊天工具）主动分享的导出文件，由您选择的服务按其自身政策处理。"),
        localizationKey("如果将来增加任何联网功能，我们会在启用之前明确告知您。")}},
      {localizationKey("5. HTTPS 解密"),
       {localizationKey("HTTPS 解密属于敏感功能，默认关闭。只有完成以下步骤后才会生效："),
        localizationKey("1. 在本机生成根证书和私钥。"),
        localizationKey("2. 由您手动安装并信任该根证书。"),
        localizationKey("3. 添加您已获授权调试的主机。"),
        localizationKey("4. 开启解密并重新建立连接。"),
        localizationKey("采用证书固定、双向 TLS、QUIC 或类似机制保护的连接可能无法解密。请勿使用本工具绕过您无权测试的安全措施。")}},
      {localizationKey("6. 保存、导出与删除"),
       {localizationKey("• 保存位置：抓包记录保存在 ~/.local/share/nimbra-zorve/ 文件夹中（只有您本人可以访问），"
                        "设置保存在 ~/.config/nimbra-zorve/ 中。"),
        localizationKey("• 保存期限：记录会一直留在本机，直到您清除它们、文件达到您设定的大小上限而被轮换，或您删除这些文件。"),
        localizationKey("• 导出：只有在您确认之后，才会通过系统的保存对话框把记录导出到您选择的位置。"),
        localizationKey("• 删除：您可以在应用内清除抓包数据、删除本地证书材料，也可以直接删除上述文件夹。"),
        localizationKey("已安装到系统或浏览器中的根证书，可能需要您手动移除。")}},
      {localizationKey("7. 系统权限与证书"),
       {localizationKey("Nimbra Pocket 按手机系统的要求申请所需权限。Nimbra Zorve 在 127.0.0.1 上运行本地代理，需要您在桌面的"
                        "网络设置中把代理指向它，或允许它修改当前用户的桌面代理设置，这一步无需管理员密码；只有把根证书安装到"
                        "系统证书库时，才会请求管理员授权。"),
        localizationKey("根证书和私钥能够解密受信任的 HTTPS 流量，请妥善保管；不再需要时，请删除本地证书材料并取消对根证书的信任。")}},
      {localizationKey("8. 第三方服务"),
       {localizationKey("操作系统厂商和应用商店（或其他软件分发渠道）会按其自身政策处理您使用其服务时产生的数据。"),
        localizationKey("应用中的开源组件随附各自的许可证，它们不会收到任何抓包数据。")}},
      {localizationKey("9. 安全与未成年人"),
       {localizationKey("我们采取了合理的保护措施，例如抓包文件只有您本人可以访问、私钥保存在密钥环中、本地代理只监听 127.0.0.1，"
                        "但任何软件都无法保证绝对安全。"),
        localizationKey("本产品面向开发者和网络调试人员，不面向未成年人。")}},
      {localizationKey("10. 您的选择与权利"),
       {localizationKey("您始终可以停止抓包、暂停写入、关闭 HTTPS 解密、缩小记录范围、清除数据、删除证书材料或卸载应用。"
                        "我们没有保存任何服务器副本，因此也不存在需要我们替您删除的数据。"),
        localizationKey("对于您分享出去的文件，请向接收方行使相应的权利。")}},
      {localizationKey("11. 政策更新与联系"),
       {localizationKey("本政策可能会更新；重要变更会在应用内告知，并提升协议版本，届时需要您重新确认。"), kDeveloperLine,
        kContactParagraph}},
  };
  return sections;
}

const std::vector<NimbraLegalSectionKeys>& termsOfServiceKeys() {
  static const std::vector<NimbraLegalSectionKeys> sections = {
      {localizationKey("1. 接受条款"),
       {localizationKey("Nimbra 是一款网络调试工具，而不是代理节点或网络接入服务。"),
        localizationKey("本条款约束您与 Nimbra Team 之间关于 Nimbra Pocket、Nimbra Zorve 及其网站和文档的使用关系。"
                        "安装或使用这些产品，即表示您接受本条款和《隐私政策》。"),
        localizationKey("如果您不同意本条款，请不要使用本产品，并将其卸载。")}},
      {localizationKey("2. 产品与服务范围"),
       {localizationKey("本产品提供抓包、会话整理、内容查看、规则、证书管理和会话文件导出等功能；Nimbra Zorve "
                        "通过本机的本地代理把会话记录为 JSONL 文件。"),
        localizationKey("我们不出售、也不运营任何代理节点，不承诺改变您的网络位置。")}},
      {localizationKey("3. 授权使用要求"),
       {localizationKey("您只能在以下情形中使用本产品："), localizationKey("• 调试您自己的应用和服务。"),
        localizationKey("• 分析您自己的设备和网络。"), localizationKey("• 在获得授权的范围内进行测试。"),
        localizationKey("• 教学、故障排查以及其他合法的本地分析。"),
        localizationKey("法律或组织制度要求告知或征得同意时，您应当事先告知相关人员或取得其同意。")}},
      {localizationKey("4. 禁止行为"),
       {localizationKey("您不得使用本产品从事以下行为："), localizationKey("• 截获他人的凭据或通信内容。"),
        localizationKey("• 入侵系统、绕过访问控制或传播恶意软件。"), localizationKey("• 实施欺诈、骚扰等侵害他人的行为。"),
        localizationKey("• 泄露抓取的内容或密钥。"), localizationKey("• 规避平台安全机制、出口管制或制裁措施。"),
        localizationKey("即使流量中的凭据可以读取，您也无权使用它们。")}},
      {localizationKey("5. 数据与导出文件"),
       {localizationKey("抓取的数据可能包含个人信息、密钥或凭据；记录范围、保存期限、导出和分享都由您负责。"),
        localizationKey("文件导出之后如何被处理，不在 Nimbra Team 的控制范围之内。")}},
      {localizationKey("6. 证书与 HTTPS 解密"),
       {localizationKey("HTTPS 解密仅用于经授权的测试。您负责保管根证书和私钥，设定允许列表和绕过范围，并在使用结束后移除相关证书材料。"),
        localizationKey("受保护的连接可能无法解密；不得使用本工具破解您无权测试的安全机制。")}},
      {localizationKey("7. 可用性与兼容性"),
       {localizationKey("协议、平台限制、设备性能和安全机制都会影响抓包结果；我们不承诺完整抓取所有流量，也不承诺长期兼容。"),
        localizationKey("请自行核实结果，并备份重要数据。")}},
      {localizationKey("8. 开源软件与第三方服务"),
       {localizationKey("开源软件按其各自的许可证提供；许可证与本条款冲突时，以许可证为准。"),
        localizationKey("应用商店的条款，以及您导出数据时所用的其他工具和服务的条款，同样适用。")}},
      {localizationKey("9. 免责声明与责任限制"),
       {localizationKey("本产品按“现状”和“可用”状态提供，不附带任何明示或默示的保证；使用本产品的风险以及由此产生的索赔由您自行承担。"),
        localizationKey("法律规定不得排除的责任不受本条影响。")}},
      {localizationKey("10. 停止使用与条款更新"),
       {localizationKey("您可以随时停止使用本产品。对于违法或有害的使用，我们可以撤回相关功能或版本。"),
        localizationKey("本条款可能会更新；重要变更会在应用内告知，并提升协议版本。")}},
      {localizationKey("11. 联系方式"),
       {kDeveloperLine, kContactParagraph, localizationKey("与隐私有关的问题，按《隐私政策》处理。")}},
  };
  return sections;
}

}  // namespace

std::string_view nimbraLegalDocumentIntroductionKey(NimbraLegalDocument document) {
  switch (document) {
    case NimbraLegalDocument::privacyPolicy:
      return localizationKey("在您开始抓包之前，我们希望清楚说明 Nimbra Zorve 会在本机处理哪些数据、不会做什么，以及如何清除这些数据。");
    case NimbraLegalDocument::termsOfService:
      return localizationKey(
          "使用 Nimbra Pocket 或 Nimbra Zorve，即表示您同意以合法、经过授权并尊重他人隐私的方式使用其网络分析能力。");
  }
  return {};
}

const std::vector<NimbraLegalSectionKeys>& nimbraLegalDocumentSectionKeys(NimbraLegalDocument document) {
  return document == NimbraLegalDocument::privacyPolicy ? privacyPolicyKeys() : termsOfServiceKeys();
}

QString nimbraLegalDocumentIntroduction(NimbraLegalDocument document) {
  return qt::localized(nimbraLegalDocumentIntroductionKey(document));
}

std::vector<NimbraLegalSection> nimbraLegalDocumentSections(NimbraLegalDocument document) {
  const auto& keys = nimbraLegalDocumentSectionKeys(document);
  std::vector<NimbraLegalSection> sections;
  sections.reserve(keys.size());
  for (const NimbraLegalSectionKeys& section : keys) {
    NimbraLegalSection localized{qt::localized(section.title), {}};
    for (std::string_view paragraph : section.paragraphs) localized.paragraphs.append(qt::localized(paragraph));
    sections.push_back(std::move(localized));
  }
  return sections;
}

}  // namespace nimbra
